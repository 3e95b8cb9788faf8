#pragma once
// A table of texts and what of each a person is shown beside the secrets given.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrova/core/SecretPieces.h"

namespace kestrova::shown_tables {

struct ShownCase {
    std::string text;
    std::string shown{};  // empty: as written
};

inline void expectShown(const SecretPieces& pieces, const std::vector<ShownCase>& cases) {
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pieces.shown(c.text), c.shown.empty() ? c.text : c.shown);
    }
}

}  // namespace kestrova::shown_tables
