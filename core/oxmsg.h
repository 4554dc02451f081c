// The message table: captions and labels of the dialogs in eight built-in
// languages plus one slot for the application's own translation.
#pragma once

#include <string>
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

enum TMsgLanguage {
    msSystem,
    msEnglish,
    msItalian,
    msGerman,
    msSpanish,
    msFrench,
    msPortuguese,
    msGreek,
    msRussian,
    msUser
};

enum TMsgLanguageWords {
    OXMSG_PREVIEW,
    OXMSG_SOURCE,
    OXMSG_RESULT,
    OXMSG_OK,
    OXMSG_CANCEL,
    OXMSG_LOCKPREVIEW,
    OXMSG_COPYRESULTTOSOURCE,
    OXMSG_CONTRAST,
    OXMSG_BRIGHTNESS,
    OXMSG_HUE,
    OXMSG_SATURATION,
    OXMSG_VALUE,
    OXMSG_BASECOLOR,
    OXMSG_NEWCOLOR,
    OXMSG_LUMINOSITY,
    OXMSG_RED,
    OXMSG_GREEN,
    OXMSG_BLUE,
    OXMSG_FILTERVALUES,
    OXMSG_PRESETS,
    OXMSG_DIVISOR,
    OXMSG_LOAD,
    OXMSG_SAVE,
    OXMSG_EQUALIZATION,
    OXMSG_THRESHOLD,
    OXMSG_EQUALIZE,
    OXMSG_HISTOGRAM,
    OXMSG_GRAY,
    OXMSG_LIGHT,
    OXMSG_LEFT,
    OXMSG_TOP,
    OXMSG_WIDTH,
    OXMSG_HEIGHT,
    OXMSG_COLOR,
    OXMSG_SOURCEIMAGEQUANTITY,
    OXMSG_LENS,
    OXMSG_REFRACTION,
    OXMSG_PARAMETERSPREVIEW,
    OXMSG_QUALITY,
    OXMSG_DCTMETHOD,
    OXMSG_SMOOTHINGFACTOR,
    OXMSG_GRAYSCALE,
    OXMSG_OPTIMALHUFFMAN,
    OXMSG_ORIGINALSIZE,
    OXMSG_COMPRESSEDSIZE,
    OXMSG_ADVANCED,
    OXMSG_PROGRESSIVE,
    OXMSG_COMPRESSION,
    OXMSG_IMAGEINDEX,
    OXMSG_PHOTOMETRIC,
    OXMSG_SCANNDEDDOCUMENTINFO,
    OXMSG_NAME,
    OXMSG_DESCRIPTION,
    OXMSG_PAGENAME,
    OXMSG_PAGENUMBER,
    OXMSG_OF,
    OXMSG_HORIZPOSITIONINCH,
    OXMSG_VERTPOSITIONINCH,
    OXMSG_COLORS,
    OXMSG_TRANSPARENT,
    OXMSG_TRANSPARENTCOLOR,
    OXMSG_INTERLACED,
    OXMSG_BACKGROUND,
    OXMSG_HORIZPOSITION,
    OXMSG_VERTPOSITION,
    OXMSG_DELAYTIME,
    OXMSG_FILTER,
    OXMSG_WAVE,
    OXMSG_AMPLITUDE,
    OXMSG_WAVELENGTH,
    OXMSG_PHASE,
    OXMSG_REFLECTIVE,
    OXMSG_USERFILTER,
    OXMSG_MORPHFILTER,
    OXMSG_WINDOWSIZE,
    OXMSG_MAXIMUM,
    OXMSG_MINIMUM,
    OXMSG_OPEN,
    OXMSG_CLOSE,
    OXMSG_ROTATE,
    OXMSG_FLIP,
    OXMSG_FLIPHOR,
    OXMSG_FLIPVER,
    OXMSG_FREQUENCYDOMAINIMAGE,
    OXMSG_SELECTTHEREGIONTOCLEAR,
    OXMSG_CLEAR,
    OXMSG_RESET,
    oXMSG_ANIMATE
};
constexpr int OXMSG_WORD_COUNT = 88;
static_assert(oXMSG_ANIMATE == OXMSG_WORD_COUNT - 1);

// Built-in text of `word` in `lang` (msEnglish..msRussian); nullptr for msSystem and msUser.
const char* OXBuiltinWord(TMsgLanguage lang, TMsgLanguageWords word);

// The text of one word. For a given language: its entry, or the English one
// when that is empty. For msSystem: the entry of the language chosen from the
// user's locale (LC_ALL, LC_MESSAGES, LANG), English for any other locale.
std::string oxmsg(TMsgLanguageWords word, TMsgLanguage language);
// Stores `text` as the word of `language` (msEnglish..msUser). msSystem
// stores into the language the user's locale selects.
void OXSetTranslationWord(TMsgLanguage language, TMsgLanguageWords word, const std::string& text);
// Refills the table with the built-in words (the msUser slot becomes empty).
void OXSetDefaultTranslationWords();
// The language the user's locale selects (never msSystem or msUser).
TMsgLanguage OXSystemLanguage();

}  // namespace ornel
ORNEL_PUBLIC_END
