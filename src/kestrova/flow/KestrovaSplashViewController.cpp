#include "kestrova/flow/KestrovaSplashViewController.h"
