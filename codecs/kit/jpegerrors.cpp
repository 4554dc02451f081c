// libjpeg's error handling shared by the codecs that code JPEG data.
#include "codecs/kit/jpegerrors.h"

#include <string>

namespace ornel::kit {

namespace {

[[noreturn]] void ErrorExit(j_common_ptr c) {
    auto* e = reinterpret_cast<JpegErrors*>(c->err);
    c->err->format_message(c, e->message);
    std::longjmp(e->jump, 1);
}

void EmitMessage(j_common_ptr c, int level) {
    // Only warnings (level −1) are kept, once per image: the decoded image stays.
    if (level >= 0) return;
    auto* e = reinterpret_cast<JpegErrors*>(c->err);
    if (e->pub.num_warnings++ > 0 || !e->progress) return;
    char text[JMSG_LENGTH_MAX];
    c->err->format_message(c, text);
    try {
        OXWarn(*e->progress, std::string("the JPEG data are damaged (") + text + ")");
    } catch (...) {}
}

void OutputNothing(j_common_ptr) {}

}  // namespace

void InitJpegErrors(JpegErrors& e, TProgressRec* progress) {
    jpeg_std_error(&e.pub);
    e.pub.error_exit = ErrorExit;
    e.pub.emit_message = EmitMessage;
    e.pub.output_message = OutputNothing;
    e.progress = progress;
    e.message[0] = 0;
}

}  // namespace ornel::kit
