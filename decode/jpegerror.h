#pragma once
// libjpeg's error manager, for every use of libjpeg (the JPEG decoder, the compact
// thumbnails): an error jumps back to the caller's setjmp instead of exiting the process, and
// warnings and messages are dropped. The frame that calls setjmp must hold only trivially
// destructible locals, as longjmp skips destructors.

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace tavrelo {

struct JpegErrorJump
{
    jpeg_error_mgr manager; // first, so that libjpeg's pointer is ours
    std::jmp_buf jump;
};

[[noreturn]] inline void JpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrorJump *>(info->err)->jump, 1);
}

inline void JpegIgnoreMessage(j_common_ptr, int) {}
inline void JpegIgnoreOutput(j_common_ptr) {}

// Sets error up as the error manager of a compress or decompress struct; call setjmp on
// error.jump before the first libjpeg call that may fail.
inline jpeg_error_mgr *JpegErrors(JpegErrorJump &error)
{
    jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    error.manager.emit_message = JpegIgnoreMessage;
    error.manager.output_message = JpegIgnoreOutput;
    return &error.manager;
}

} // namespace tavrelo
