// Message table lookup and the locale choice.
#include "core/oxmsg.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ornel;

namespace {
struct LocaleGuard {
    // Clears LC_ALL and LC_MESSAGES so LANG alone decides the language; the destructor unsets only
    // LANG.
    LocaleGuard(const char* lang) {
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", lang, 1);
    }
    ~LocaleGuard() { unsetenv("LANG"); }
};
}  // namespace

TEST(OxMsg, EveryBuiltinWordHasATextInEveryLanguage) {
    // The loop assumes msEnglish through msRussian are consecutive values.
    for (int l = msEnglish; l <= msRussian; ++l)
        for (int w = 0; w < OXMSG_WORD_COUNT; ++w) {
            const char* t = OXBuiltinWord(TMsgLanguage(l), TMsgLanguageWords(w));
            ASSERT_NE(t, nullptr) << l << "," << w;
            EXPECT_NE(std::string(t), "") << l << "," << w;
        }
    // msUser has no built-in texts, so the lookup gives a null pointer.
    EXPECT_EQ(OXBuiltinWord(msUser, OXMSG_OK), nullptr);
    EXPECT_EQ(oxmsg(OXMSG_PREVIEW, msEnglish), "Preview");
}

TEST(OxMsg, FallsBackToEnglishAndFollowsLocale) {
    // The translation table is shared, so the test resets it before and after changing words.
    OXSetDefaultTranslationWords();
    OXSetTranslationWord(msItalian, OXMSG_HUE, "");
    // An empty translation falls back to the English word, and so does an unset user word.
    EXPECT_EQ(oxmsg(OXMSG_HUE, msItalian), oxmsg(OXMSG_HUE, msEnglish));
    EXPECT_EQ(oxmsg(OXMSG_HUE, msUser), oxmsg(OXMSG_HUE, msEnglish));
    OXSetTranslationWord(msUser, OXMSG_HUE, "Farbton!");
    EXPECT_EQ(oxmsg(OXMSG_HUE, msUser), "Farbton!");

    struct {
        const char* locale;
        TMsgLanguage lang;
    } cases[] = {{"nl_NL.UTF-8", msEnglish}, {"de_DE.UTF-8", msGerman}, {"fr_CA", msFrench},
                 {"ru_RU.UTF-8", msRussian}, {"el_GR", msGreek},        {"pt_BR", msPortuguese},
                 {"es", msSpanish},          {"it_IT@euro", msItalian}, {"C", msEnglish}};
    // Unknown languages such as Dutch, and "C", give English; country, encoding and @ suffixes do
    // not change the choice.
    for (auto c : cases) {
        SCOPED_TRACE(c.locale);
        LocaleGuard g(c.locale);
        EXPECT_EQ(OXSystemLanguage(), c.lang);
        EXPECT_EQ(oxmsg(OXMSG_CANCEL, msSystem), oxmsg(OXMSG_CANCEL, c.lang));
    }
    {
        LocaleGuard g("de_DE");
        setenv("LC_ALL", "fr_FR", 1);  // LC_ALL wins over LANG
        EXPECT_EQ(OXSystemLanguage(), msFrench);
        unsetenv("LC_ALL");
        // Setting through msSystem writes the locale's slot, not outside the table.
        OXSetTranslationWord(msSystem, OXMSG_OK, "Jawohl");
        EXPECT_EQ(oxmsg(OXMSG_OK, msGerman), "Jawohl");
    }
    // An index past the word list is ignored when set and gives an empty string on lookup.
    OXSetTranslationWord(msEnglish, TMsgLanguageWords(100), "ignored");
    EXPECT_EQ(oxmsg(TMsgLanguageWords(100), msEnglish), "");
    OXSetDefaultTranslationWords();
}
