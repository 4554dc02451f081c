// Message table and lookup.
#include "core/oxmsg.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace ornel {

namespace {

// Indexed by language − 1. msSystem has no slot of its own.
constexpr int kLanguages = 9;  // msEnglish .. msUser

struct Table {
    std::mutex lock;
    std::array<std::array<std::string, OXMSG_WORD_COUNT>, kLanguages> words;
    Table() { Fill(); }
    // Reloads every built-in text. OXBuiltinWord returns null for msUser, so that slot becomes
    // empty strings and any earlier edits are overwritten.
    void Fill() {
        for (int l = 0; l < kLanguages; ++l)
            for (int w = 0; w < OXMSG_WORD_COUNT; ++w) {
                const char* t = OXBuiltinWord(TMsgLanguage(l + 1), TMsgLanguageWords(w));
                words[l][w] = t ? t : "";
            }
    }
};

// Filled at first use, once per process.
Table& TheTable() {
    // A function-local static is constructed once, on first call, and its construction is
    // thread-safe.
    static Table t;
    return t;
}

bool ValidWord(TMsgLanguageWords w) { return int(w) >= 0 && int(w) < OXMSG_WORD_COUNT; }

}  // namespace

// Takes the first non-empty variable in order and keeps only its leading letters, lowercased:
// "de_DE.UTF-8" gives "de". "C" or an unset locale gives English.
TMsgLanguage OXSystemLanguage() {
    const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string loc;
    for (const char* v : vars) {
        const char* s = std::getenv(v);
        if (s && *s) {
            loc = s;
            break;
        }
    }
    std::string lang;
    for (char c : loc) {
        if (!std::isalpha(static_cast<unsigned char>(c))) break;
        lang += char(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lang == "de") return msGerman;
    if (lang == "el") return msGreek;
    if (lang == "es") return msSpanish;
    if (lang == "fr") return msFrench;
    if (lang == "it") return msItalian;
    if (lang == "pt") return msPortuguese;
    if (lang == "ru") return msRussian;
    return msEnglish;
}

std::string oxmsg(TMsgLanguageWords word, TMsgLanguage language) {
    if (!ValidWord(word)) return {};
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.lock);
    // For msSystem the entry is returned as stored, with no English fallback when it is empty.
    if (language == msSystem) return t.words[OXSystemLanguage() - 1][word];
    // Any value outside the table is read as English.
    if (int(language) < msEnglish || int(language) > msUser) language = msEnglish;
    const std::string& s = t.words[language - 1][word];
    return s.empty() ? t.words[msEnglish - 1][word] : s;
}

void OXSetTranslationWord(TMsgLanguage language, TMsgLanguageWords word, const std::string& text) {
    if (!ValidWord(word)) return;
    if (language == msSystem) language = OXSystemLanguage();
    // Out-of-range languages are ignored without an error.
    if (int(language) < msEnglish || int(language) > msUser) return;
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.lock);
    t.words[language - 1][word] = text;
}

void OXSetDefaultTranslationWords() {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.lock);
    t.Fill();
}

}  // namespace ornel
