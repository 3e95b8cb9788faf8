// The checkout state store's persisted values, the payment, logout and language handlers.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "CoreTestSupport.h"
#include "kestrova/core/CoreTesting.h"
#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/platform/foundation/store/Keychain.h"
#include "kestrova/platform/foundation/store/UserDefaults.h"
#include "kestrova/records/CardsNoData.h"
#include "kestrova/records/OffersListResponseModel.h"
#include "support/StoredValues.h"

namespace kestrova {
namespace {

using kestrova::platform::Keychain;
using kestrova::platform::UserDefaults;

// A card's offers as the payment handler attaches them: one immutable list that cards share.
OffersListResponseModel::SharedOfferList offersOf(
    std::vector<std::shared_ptr<DiscountList>> offers) {
    return std::make_shared<const OffersListResponseModel::OfferList>(std::move(offers));
}

class DataHandlerTest : public testing::CoreTest {};

// One row per persisted value, so that the tests below put all the values through the same steps.
// The reader is a const member function called on the data handler. The writer is a plain function
// pointer, which a free function or a lambda without captures can fill; a lambda that captures
// would not convert to it.
struct PersistedCase {
    const char* key;
    // Where the value must live: true for the keychain, false for the user defaults. The tests
    // also check that the other store holds nothing under the same key.
    bool inKeychain;
    std::optional<std::string> (KestrovaDataHandler::*read)() const;
    // Empty text is stored as a value; nullopt removes the entry.
    void (*write)(const std::optional<std::string>&);
};

// The key and the accessor need not share a name: "CustomerName" holds loginSessionId and
// "LoginTrxSession" holds customerDisplayName, and the tests hold them to that pairing. A new
// persisted value needs a row here to be covered by the loops below.
const std::vector<PersistedCase>& persistedCases() {
    static const std::vector<PersistedCase> cases = {
        {"SessionKey", false, &KestrovaDataHandler::sessionKey,
         [](const std::optional<std::string>& v) { dataHandler().setSessionKey(v); }},
        {"CustomerName", false, &KestrovaDataHandler::loginSessionId,
         [](const std::optional<std::string>& v) { dataHandler().setLoginSessionId(v); }},
        {"RegistrationId", true, &KestrovaDataHandler::registrationId,
         &setRegistrationIdForTesting},
        {"EncryptionKey", true, &KestrovaDataHandler::encryptionKey, &setEncryptionKeyForTesting},
        {"UserPhone", false, &KestrovaDataHandler::userPhone, &setUserPhoneForTesting},
        {"CustomerSession", true, &KestrovaDataHandler::customerSession,
         &setCustomerSessionForTesting},
        {"LoginTrxSession", false, &KestrovaDataHandler::customerDisplayName,
         [](const std::optional<std::string>& v) { dataHandler().setCustomerDisplayName(v); }},
    };
    return cases;
}

// The texts are spelled out instead of being taken from the constants, so a changed constant fails
// here. A value saved under the old text would no longer be found under the new one.
TEST_F(DataHandlerTest, KeysOfThePersistedValues) {
    EXPECT_EQ(K::UserDefaultsKey::activeLanguageIndex, "ActiveLanguageIndex");
    EXPECT_EQ(K::UserDefaultsKey::registrationId, "RegistrationId");
    EXPECT_EQ(K::UserDefaultsKey::encryptionKey, "EncryptionKey");
    EXPECT_EQ(K::UserDefaultsKey::sessionKey, "SessionKey");
    EXPECT_EQ(K::UserDefaultsKey::userPhone, "UserPhone");
    EXPECT_EQ(K::UserDefaultsKey::customerSession, "CustomerSession");
    EXPECT_EQ(K::UserDefaultsKey::loginTrxSession, "LoginTrxSession");
    EXPECT_EQ(K::UserDefaultsKey::previousRunMode, "PreviousRunMode");
    EXPECT_EQ(K::UserDefaultsKey::customerName, "CustomerName");
}

TEST_F(DataHandlerTest, EachValueLivesInItsOwnStoreAndSurvivesAReopen) {
    auto& data = dataHandler();
    for (const auto& c : persistedCases()) {
        SCOPED_TRACE(c.key);
        // Nothing has been written under this key yet: an absent entry reads as nullopt, not as
        // empty text.
        EXPECT_EQ((data.*c.read)(), std::nullopt);

        // The text carries its key, so two rows sharing an entry would show up in the second loop:
        // "value of UserPhone" cannot pass for "value of SessionKey".
        c.write(std::string("value of ") + c.key);
        EXPECT_EQ((data.*c.read)(), std::string("value of ") + c.key);
        if (c.inKeychain) {
            EXPECT_EQ(Keychain::shared().read(c.key), std::string("value of ") + c.key);
            // The other store is checked as well, since a credential copied into the defaults
            // would still read back correctly through the accessor.
            EXPECT_FALSE(UserDefaults::standard().objectForKey(c.key));
        } else {
            EXPECT_EQ(UserDefaults::standard().stringForKey(c.key),
                      std::string("value of ") + c.key);
            EXPECT_EQ(Keychain::shared().read(c.key), std::nullopt);
        }
    }

    // Written through: a fresh reading of the files finds every value.
    test_support::openAsTheNextRun(dataDir_);
    // This runs after all the rows are written, so it also catches a later write that disturbed an
    // earlier value. The handler reference taken before the reopen is used again, so reopening
    // must leave the handler itself in place.
    for (const auto& c : persistedCases()) {
        EXPECT_EQ((data.*c.read)(), std::string("value of ") + c.key) << c.key;
    }
}

TEST_F(DataHandlerTest, EmptyTextIsAValueAndNoneRemovesTheEntry) {
    auto& data = dataHandler();
    for (const auto& c : persistedCases()) {
        SCOPED_TRACE(c.key);
        c.write(std::string());
        EXPECT_EQ((data.*c.read)(), std::string());

        c.write("replaced");
        EXPECT_EQ((data.*c.read)(), "replaced");

        c.write(std::nullopt);
        EXPECT_EQ((data.*c.read)(), std::nullopt);
        // Both stores are checked whichever one the row uses: an entry left in either could be
        // read back later as the value.
        EXPECT_FALSE(UserDefaults::standard().objectForKey(c.key));
        EXPECT_EQ(Keychain::shared().read(c.key), std::nullopt);

        c.write(std::nullopt);  // removing an absent value is harmless
        EXPECT_EQ((data.*c.read)(), std::nullopt);
    }
    // A removal has to reach the files too; one made in memory alone would bring "replaced" back
    // on the next run.
    test_support::openAsTheNextRun(dataDir_);
    for (const auto& c : persistedCases()) EXPECT_EQ((data.*c.read)(), std::nullopt) << c.key;
}

TEST_F(DataHandlerTest, CredentialsOfAnEarlierInstallationMoveIntoTheKeychain) {
    auto& data = dataHandler();
    for (const auto& c : persistedCases()) {
        if (!c.inKeychain) continue;
        SCOPED_TRACE(c.key);
        // The value comes first and the key second. The entry goes straight into the defaults,
        // past the handler's setter, which would have put it in the keychain.
        UserDefaults::standard().set(std::string("legacy ") + c.key, c.key);

        // The read itself does the move: it returns the old value, adds it to the keychain and
        // drops the defaults entry, as the next two checks show.
        EXPECT_EQ((data.*c.read)(), std::string("legacy ") + c.key);
        EXPECT_EQ(Keychain::shared().read(c.key), std::string("legacy ") + c.key);
        EXPECT_FALSE(UserDefaults::standard().objectForKey(c.key));
        // The defaults entry is gone by now, so this second read can be answered by the keychain
        // alone.
        EXPECT_EQ((data.*c.read)(), std::string("legacy ") + c.key);
    }
}

TEST_F(DataHandlerTest, KeychainItemWinsOverALeftoverDefaultsEntry) {
    Keychain::shared().add("CustomerSession", "current");
    UserDefaults::standard().set("stale", "CustomerSession");
    // With both stores filled, the keychain is asked first. Falling back to the defaults is for a
    // key the keychain lacks; the other order would return "stale" here.
    EXPECT_EQ(dataHandler().customerSession(), "current");
    // A write supersedes the leftover entry.
    setCustomerSessionForTesting("newer");
    EXPECT_FALSE(UserDefaults::standard().objectForKey("CustomerSession"));
    EXPECT_EQ(dataHandler().customerSession(), "newer");
}

TEST_F(DataHandlerTest, RefusedKeychainWriteLosesNothing) {
    auto& data = dataHandler();
    UserDefaults::standard().set("legacy-reg", "RegistrationId");
    Keychain::shared().setWritesFailForTesting(true);

    // The migration cannot write: the value is still returned, and kept where it was.
    EXPECT_EQ(data.registrationId(), "legacy-reg");
    // The move must write to the keychain before it drops the defaults entry. In the reverse order
    // a refused write would leave the credential in neither store.
    EXPECT_EQ(UserDefaults::standard().stringForKey("RegistrationId"), "legacy-reg");
    EXPECT_EQ(data.registrationId(), "legacy-reg");

    // Once the keychain takes writes again, the next read completes the move.
    Keychain::shared().setWritesFailForTesting(false);
    EXPECT_EQ(data.registrationId(), "legacy-reg");
    EXPECT_EQ(Keychain::shared().read("RegistrationId"), "legacy-reg");
    EXPECT_FALSE(UserDefaults::standard().objectForKey("RegistrationId"));
}

// A write supersedes an earlier installation's entry even when the keychain refuses it: the
// replaced or forgotten credential is never served again.
TEST_F(DataHandlerTest, RefusedKeychainWriteStillDropsTheStaleEntry) {
    auto& data = dataHandler();
    for (const auto& c : persistedCases()) {
        if (!c.inKeychain) continue;
        // Both kinds of write are tried against the refusing keychain: a new value, and a removal.
        for (const std::optional<std::string>& written :
             {std::optional<std::string>("newer"), std::optional<std::string>()}) {
            SCOPED_TRACE(std::string(c.key) + (written ? " set" : " removed"));
            // The last round left the keychain refusing, so it must take writes again before the
            // item can be removed. The refusal is switched on after both stores are set up: an
            // empty keychain and a stale defaults entry.
            Keychain::shared().setWritesFailForTesting(false);
            Keychain::shared().remove(c.key);
            UserDefaults::standard().set("stale", c.key);
            Keychain::shared().setWritesFailForTesting(true);

            c.write(written);
            EXPECT_FALSE(UserDefaults::standard().objectForKey(c.key));
            // Nothing is left to read in either case: "newer" was refused, and "stale" was dropped
            // although the write failed. Keeping "stale" would let the next read move it into the
            // keychain as if it were current.
            EXPECT_EQ((data.*c.read)(), std::nullopt);
        }
    }
    Keychain::shared().setWritesFailForTesting(false);
}

TEST_F(DataHandlerTest, RefusedKeychainWriteKeepsTheStoredItem) {
    auto& data = dataHandler();
    setEncryptionKeyForTesting("first");
    Keychain::shared().setWritesFailForTesting(true);
    setEncryptionKeyForTesting("second");
    // A refused replacement or removal leaves the keychain's item as it was, and the reader
    // reports what is stored, not what was last asked for. A caller therefore cannot take a set as
    // done without reading the value back.
    EXPECT_EQ(data.encryptionKey(), "first");
    setEncryptionKeyForTesting(std::nullopt);
    EXPECT_EQ(data.encryptionKey(), "first");

    // Removing a value that the keychain does not hold needs no write: the old entry goes.
    UserDefaults::standard().set("legacy-session", "CustomerSession");
    setCustomerSessionForTesting(std::nullopt);
    EXPECT_FALSE(UserDefaults::standard().objectForKey("CustomerSession"));
    EXPECT_EQ(data.customerSession(), std::nullopt);
}

TEST_F(DataHandlerTest, StoredPropertiesStartEmptyAndRecordsAreValues) {
    auto& data = dataHandler();
    EXPECT_FALSE(data.existingUser());
    EXPECT_FALSE(data.gwProcessResponse);
    EXPECT_FALSE(data.cardsArray());
    EXPECT_FALSE(data.hasAnAutoSelection);
    EXPECT_FALSE(data.defaultTab);
    EXPECT_FALSE(data.volqObject);

    GWProcessResponseModel reply;
    reply.sessionkey = "S1";
    // make_shared copies the record into an object of its own, so the change to the local reply
    // below does not reach the stored one.
    data.gwProcessResponse = std::make_shared<const GWProcessResponseModel>(reply);
    reply.sessionkey = "changed";
    EXPECT_EQ(data.gwProcessResponse->sessionkey, "S1");
}

TEST_F(DataHandlerTest, SavedCardsAreSharedObjects) {
    auto card = std::make_shared<CardsNoData>();
    card->cardNo = "411111XXXXXX1111";
    showCustomerForTesting(std::vector<std::shared_ptr<CardsNoData>>{card});
    auto offer = std::make_shared<DiscountList>();
    // The offers are attached after the card was handed over, and are still seen through
    // cardsArray(): the array holds pointers to the same cards, not copies. Offers set on a card
    // later thus need no second storing of the array.
    card->eligibleOffers = offersOf({offer});
    ASSERT_TRUE((*dataHandler().cardsArray())[0]->eligibleOffers);
    EXPECT_EQ((*(*dataHandler().cardsArray())[0]->eligibleOffers)[0], offer);
}

// --- payment handler --------------------------------------------------------------------------

std::shared_ptr<DiscountList> offerFor(const std::string& title, std::vector<std::string> bins) {
    auto offer = std::make_shared<DiscountList>();
    offer->discountTitle = title;
    offer->allowedBin = std::move(bins);
    return offer;
}

// Wraps the offers in the nesting of a reply, data->data->discountList. Both levels start empty
// and must be filled, the outer one first, before the list can be assigned.
std::shared_ptr<OffersListResponseModel> offersList(
    std::vector<std::shared_ptr<DiscountList>> list) {
    auto reply = std::make_shared<OffersListResponseModel>();
    reply->data.emplace();
    reply->data->data.emplace();
    reply->data->data->discountList = std::move(list);
    return reply;
}

std::shared_ptr<CardsNoData> card(std::optional<std::string> number) {
    auto c = std::make_shared<CardsNoData>();
    c->cardNo = std::move(number);
    return c;
}

class PaymentHandlerTest : public testing::CoreTest {};

TEST_F(PaymentHandlerTest, AttachesOffersByTheFirstSixDigits) {
    auto visa = offerFor("visa", {"411111", "422222"});
    auto both = offerFor("both", {"411111"});
    auto shortBin = offerFor("short", {"4111"});
    auto blank = offerFor("blank", {""});
    // The lookup takes its offers from the data handler, not from an argument, so the list must be
    // in place before updateEligibleOffers is called.
    dataHandler().offerListResponse = offersList({visa, both, shortBin, blank});

    auto a = card("411111XXXXXX1111");
    auto b = card("411111******2222");
    auto c = card("4111");
    auto d = card(std::nullopt);
    auto e = card("522222XXXXXX3333");
    e->eligibleOffers = offersOf({visa});  // from an earlier call
    auto f = card("4111 11XX XXXX 1111");  // masked in groups: the blanks are not digits
    auto g = card("41XX XXXX XXXX 1111");  // masked within the BIN: no BIN of six digits

    paymentHandler().updateEligibleOffers({a, b, c, d, e, f, g});

    ASSERT_TRUE(a->eligibleOffers);
    // Under 411111 come the offers that name it in allowedBin, in the order of the offers list. An
    // offer with several BINs is found under each: visa also lists 422222, which no card here
    // uses.
    EXPECT_EQ(*a->eligibleOffers, (std::vector<std::shared_ptr<DiscountList>>{visa, both}));
    // Compared by address: cards with the same first six digits point to one list, so equal
    // contents in separate lists would fail.
    EXPECT_EQ(b->eligibleOffers.get(), a->eligibleOffers.get()) << "one list, not a copy each";
    ASSERT_TRUE(c->eligibleOffers);  // a short number is looked up whole
    EXPECT_EQ(*c->eligibleOffers, (std::vector<std::shared_ptr<DiscountList>>{shortBin}));
    ASSERT_TRUE(d->eligibleOffers);  // no number: looked up under the empty text
    EXPECT_EQ(*d->eligibleOffers, (std::vector<std::shared_ptr<DiscountList>>{blank}));
    // The card came in with visa from before, so a lookup without a match must clear the field;
    // leaving it alone would keep showing an offer that no longer applies.
    EXPECT_FALSE(e->eligibleOffers);  // matches nothing now: none, not an empty list
    EXPECT_EQ(f->eligibleOffers.get(), a->eligibleOffers.get());
    // Skipping the X marks as the blanks are skipped would join 41 and 1111 into 411111 and give
    // this card the offers of the first one. A mark within the first six must therefore end the
    // search for a BIN.
    EXPECT_FALSE(g->eligibleOffers);
}

TEST_F(PaymentHandlerTest, WithoutAnOffersListNothingChanges) {
    auto a = card("411111XXXXXX1111");
    const auto kept = offersOf({offerFor("kept", {"411111"})});
    a->eligibleOffers = kept;
    paymentHandler().updateEligibleOffers({a});
    // No offers list has been set here, which is not the same as a list without a match: the card
    // keeps its earlier offers, whereas the unmatched card in the test above lost them.
    EXPECT_EQ(a->eligibleOffers, kept);

    dataHandler().offerListResponse = offersList({});
    // Now there is a list but no card is passed. A card left out of the call is not touched, even
    // though it was updated before.
    paymentHandler().updateEligibleOffers({});
    EXPECT_EQ(a->eligibleOffers, kept);
}

// Implements both interfaces, so that one object can fill the card slot and the logout slot.
// Logouts are counted, which tells which of two screens was called; the other methods are there
// because the interfaces require them.
struct FakeCardScreen : PaymentMethodCardDelegate, LogoutDelegate {
    int logouts = 0;
    NewCardPaymentData getCardPaymentData() override { return {}; }
    NewCardPaymentData typedCard() override { return {}; }
    void showCardInputFromOtherCards() override {}
    void resetCvv() override {}
    void resetCardInputForm() override {}
    void reloadSavedCardList() override {}
    int getVisibleView() override { return 2; }
    void showTypedCardOnPayButton() override {}
    void didLogout() override { ++logouts; }
};

struct FakeGrid : PaymentMethodMobileBankingDelegate {
    std::optional<Desc> getSelectedGateway() override { return std::nullopt; }
    void clearSelection() override {}
    void applyAutoSelection() override {}
};

TEST_F(PaymentHandlerTest, SlotsHoldTheLastRegistrationWhileItLives) {
    EXPECT_FALSE(paymentHandler().paymentMethodCardDelegate.lock());
    EXPECT_FALSE(logoutHandler().logoutDelegate.lock());

    auto first = std::make_shared<FakeCardScreen>();
    auto second = std::make_shared<FakeCardScreen>();
    paymentHandler().paymentMethodCardDelegate = first;
    logoutHandler().logoutDelegate = first;
    paymentHandler().paymentMethodCardDelegate = second;
    logoutHandler().logoutDelegate = second;
    // A slot holds one screen: registering the second replaces the first instead of adding to it,
    // so the logout below reaches the second alone.
    EXPECT_EQ(paymentHandler().paymentMethodCardDelegate.lock().get(), second.get());
    logoutHandler().logoutDelegate.lock()->didLogout();
    EXPECT_EQ(second->logouts, 1);
    EXPECT_EQ(first->logouts, 0);

    auto grid = std::make_shared<FakeGrid>();
    paymentHandler().paymentMethodMobileBankingDelegate = grid;
    EXPECT_EQ(paymentHandler().paymentMethodMobileBankingDelegate.lock(), grid);

    // A screen that has gone leaves an empty slot rather than a dangling one.
    second.reset();
    // The test held the last owning pointer to the second screen, so an owning slot would still
    // return it here. The first screen is still alive, but the slots do not fall back to it.
    EXPECT_FALSE(paymentHandler().paymentMethodCardDelegate.lock());
    EXPECT_FALSE(logoutHandler().logoutDelegate.lock());
}

// --- language handler -------------------------------------------------------------------------

struct Listener : KestrovaLanguageDelegate {
    // The log is borrowed, not owned: it must outlive the listener. Several listeners write to one
    // log, and the id tells them apart, so the log also shows the order of the calls.
    explicit Listener(std::vector<std::pair<int, Language>>* log, int id) : log(log), id(id) {}
    std::vector<std::pair<int, Language>>* log;
    int id;
    // Runs inside the notification, after the call is logged, so that a test can act on the
    // handler in the middle of a change.
    std::function<void()> onChange;
    void languageChanged(Language language) override {
        log->emplace_back(id, language);
        // Calling an empty std::function throws, and most listeners here set none.
        if (onChange) onChange();
    }
};

class LanguageHandlerTest : public testing::CoreTest {};

TEST_F(LanguageHandlerTest, ReadsTheStoredIndex) {
    auto& defaults = UserDefaults::standard();
    EXPECT_EQ(languageHandler().currentLanguage(), Language::English);  // fresh installation

    // The stored entry may be of another type than an integer, and is read as one: true counts as
    // 1, "1" is parsed, 1.9 is cut to 1 and 0.5 to 0. Text without a number, such as "bn", and the
    // indexes 2 and -1 give English.
    const std::vector<std::pair<UserDefaults::Value, Language>> cases = {
        {std::int64_t{1}, Language::Bangla},
        {std::int64_t{0}, Language::English},
        {std::int64_t{2}, Language::English},
        {std::int64_t{-1}, Language::English},
        {true, Language::Bangla},
        {std::string("1"), Language::Bangla},
        {std::string("bn"), Language::English},
        {1.0, Language::Bangla},
        {1.9, Language::Bangla},
        {0.5, Language::English},
    };
    for (const auto& [value, language] : cases) {
        // The visit hands set() the value in its own type, so the entry is stored as a bool, text
        // or double and the conversion happens on reading.
        std::visit([&](const auto& v) { defaults.set(v, K::UserDefaultsKey::activeLanguageIndex); },
                   value);
        EXPECT_EQ(languageHandler().currentLanguage(), language) << value.index();
    }
}

TEST_F(LanguageHandlerTest, SetLanguageStoresAndTellsEveryRegistrationInOrder) {
    std::vector<std::pair<int, Language>> log;
    auto one = std::make_shared<Listener>(&log, 1);
    auto two = std::make_shared<Listener>(&log, 2);
    languageHandler().addDelegate(one);
    languageHandler().addDelegate(nullptr);  // an empty entry is skipped
    languageHandler().addDelegate(two);
    languageHandler().addDelegate(one);  // registered twice: told twice

    languageHandler().setLanguage(Language::Bangla);
    EXPECT_EQ(UserDefaults::standard().integerForKey("ActiveLanguageIndex"), 1);
    EXPECT_EQ(languageHandler().currentLanguage(), Language::Bangla);
    EXPECT_EQ(log, (std::vector<std::pair<int, Language>>{
                       {1, Language::Bangla}, {2, Language::Bangla}, {1, Language::Bangla}}));

    // The same language again still tells everyone.
    log.clear();
    languageHandler().setLanguage(Language::Bangla);
    // Setting the language already in use is not cut short: the registrations one, two and one
    // again are told once more, which makes three.
    EXPECT_EQ(log.size(), 3u);

    // Persisted: a fresh reading of the store keeps it.
    test_support::openAsTheNextRun(dataDir_);
    EXPECT_EQ(languageHandler().currentLanguage(), Language::Bangla);
}

TEST_F(LanguageHandlerTest, ListenersAddedDuringAChangeWaitForTheNextOne) {
    std::vector<std::pair<int, Language>> log;
    auto late = std::make_shared<Listener>(&log, 9);
    auto first = std::make_shared<Listener>(&log, 1);
    // The registration is made while setLanguage is still calling its delegates. The round must
    // keep to the listeners it began with; otherwise 9 would turn up in the first log.
    first->onChange = [&] { languageHandler().addDelegate(late); };
    languageHandler().addDelegate(first);

    languageHandler().setLanguage(Language::Bangla);
    EXPECT_EQ(log, (std::vector<std::pair<int, Language>>{{1, Language::Bangla}}));

    log.clear();
    languageHandler().setLanguage(Language::English);
    // The first listener's onChange runs in this round as well and registers the late one a second
    // time. That entry again waits, so from the next change on the late listener would be told
    // twice.
    EXPECT_EQ(log.front(), std::make_pair(1, Language::English));
    EXPECT_EQ(log[1], std::make_pair(9, Language::English));
}

TEST_F(LanguageHandlerTest, AListenerThatHasGoneIsSkipped) {
    std::vector<std::pair<int, Language>> log;
    auto gone = std::make_shared<Listener>(&log, 1);
    auto stays = std::make_shared<Listener>(&log, 2);
    languageHandler().addDelegate(gone);
    languageHandler().addDelegate(stays);
    // The test's pointer is the sole owner, so this destroys the listener: the handler must not
    // keep its delegates alive, or 1 would still be logged. A listener that goes away therefore
    // needs no call to unregister.
    gone.reset();
    languageHandler().setLanguage(Language::Bangla);
    EXPECT_EQ(log, (std::vector<std::pair<int, Language>>{{2, Language::Bangla}}));
}

}  // namespace
}  // namespace kestrova
