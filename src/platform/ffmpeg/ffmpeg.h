// FFmpeg, on which the video layer (ffmpegVideoLayer) and the video file sink
// (VideoFileSink) are built, pulls in about 150 shared libraries whose mapping,
// relocation and constructors would cost every start of zub, though most runs
// need FFmpeg only to open the show's video. So zub does not link it: both
// live in a module of their own (zub_ffmpeg.so, linked to FFmpeg), and zub
// links a facade with the same interface that loads the module on first use.
//
// The module is looked for only beside the program: lib/zub/ in the folder
// of the executable (the build tree), then the library folder of the
// installation relative to its bin/ (lib/zub/ there). If it cannot be
// loaded, opening a video stream or a video file fails with an error naming
// the file and why; nothing else changes.
//
// startLoadingFfmpeg begins loading the module on a helper thread, so that it
// loads while the show's data is read; the first use waits for it. Without
// that call the first use loads it. Call it from the main thread. Programs
// that link FFmpeg directly (tests, benchmarks) link the direct variant,
// where it does nothing.
#pragma once

void startLoadingFfmpeg();
