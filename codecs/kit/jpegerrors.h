// libjpeg's error handling for the codecs that code JPEG data (the JPEG
// codec, the TIFF writer's JPEG strips): an error ends the coding through a
// long jump with the library's message kept, warnings go to the progress
// record once per image (when there is one), nothing is printed.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "core/oxcore.h"

namespace ornel::kit {

struct JpegErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    TProgressRec* progress;
    char message[JMSG_LENGTH_MAX];
};

// Sets up `e`; the caller points its libjpeg object's `err` at `e.pub` and
// calls setjmp(e.jump) before any libjpeg call. `progress` may be null.
void InitJpegErrors(JpegErrors& e, TProgressRec* progress);

}  // namespace ornel::kit
