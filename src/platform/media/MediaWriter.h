// Writers of generated media for the sample content and the tests: a tone as
// a song, and a video of a recognisable moving pattern. The container follows
// the file's extension (".flac", ".ogg", ".wav", ".avi", ".mkv", ".wmv", ...);
// the codec is the first one of a fixed preference list that this build of
// the FFmpeg libraries can encode into that container.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace plat::media {

// `seconds` of a sine tone of `frequency` Hz at half of full scale, stereo, at
// `sampleRate` (or the nearest rate the codec allows). A failed write removes
// the partial file and puts the reason into *error when given.
bool WriteToneSong(std::string_view gamePath, double seconds, double frequency, int sampleRate,
                   std::string* error = nullptr);

// round(seconds x fps) frames of `width` x `height` (even sizes, 16 to 4096)
// at `fps` frames per second. Each frame shows a gradient that moves with the
// frame number and, in a band across the top, the frame number itself as
// large black and white cells (see ReadTestVideoFrameNumber). With
// `toneFrequency` above 0 the video gets a stereo 44100 Hz sound track of that
// tone.
bool WriteTestVideo(std::string_view gamePath, double seconds, int width, int height, int fps,
                    double toneFrequency = 440.0, std::string* error = nullptr);

// Gives the picture of frame `index` (0 first) in B, G, R, A bytes, rows
// top first, `pitch` bytes apart; false ends the write as failed.
using VideoFrameSource = std::function<bool(int index, std::uint8_t* bgra, int pitch)>;

// A video without sound of `frameCount` frames from `source`, `width` x
// `height` (even sizes, 16 to 4096) at `fps` frames per second, every frame
// coded with the fixed `quantiser` (1 finest to 31 coarsest). The same
// pictures write the same bytes.
bool WriteVideo(std::string_view gamePath, int width, int height, int fps, int frameCount, int quantiser,
                const VideoFrameSource& source, std::string* error = nullptr);

// The same pictures without sound, but from frame `jumpFrame` on every frame
// is stamped `jumpSeconds` later than its place in the sequence: the timing of
// a damaged or badly cut file, for the players' tests. Containers that store
// no time stamps (AVI) lose the jump; Matroska keeps it.
bool WriteTestVideoWithTimeJump(std::string_view gamePath, double seconds, int width, int height, int fps,
                                int jumpFrame, double jumpSeconds, std::string* error = nullptr);

// The frame number shown by a frame of WriteTestVideo after decoding (at any
// scale), or -1 when the picture does not carry one.
int ReadTestVideoFrameNumber(const std::uint8_t* bgra, int pitch, int width, int height);

// The picture of frame `frame` of WriteTestVideo in B, G, R, A bytes.
void DrawTestVideoFrame(std::uint8_t* bgra, int pitch, int width, int height, int frame);

}  // namespace plat::media
