// LZSS as the packed textures use it: a 4096-byte ring whose positions 0 to
// 4077 start as blanks and 4078 to 4095 as zeros, writing from 4078; one flag
// byte per 8 items, its bits from the lowest up (set: a literal byte; clear: a
// match of two bytes b0 b1, offset b0 | (b1 & 0xF0) << 4, length (b1 & 0x0F) + 3).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Unpacks source into exactly destinationLength bytes. A match that would run
// past the end is cut there and bytes after the end of the output are
// ignored. When the source ends before the output is full (a short or damaged
// stream) the rest of the destination is zeroed, a line is logged and the
// result is false. The decoder never reads or writes outside the two buffers.
bool LzssDecode(std::uint8_t* destination, const std::uint8_t* source, std::size_t sourceLength,
                std::size_t destinationLength);
// The same, returning the number of bytes produced and logging nothing.
std::size_t LzssDecodeCount(std::uint8_t* destination, const std::uint8_t* source, std::size_t sourceLength,
                            std::size_t destinationLength);

// Packs data into the stream LzssDecode reads (for the content builder and tests).
std::vector<std::uint8_t> LzssEncode(const std::uint8_t* data, std::size_t length);
