#pragma once
// Raw LZMA decoding of the packed file sets: 5 property bytes (lc/lp/pb byte and the dictionary size,
// little-endian) and a stream without header, decoded by liblzma's raw LZMA1 decoder.

#include <cstddef>

enum LzmaStatus {
  kLzmaOk = 0,
  kLzmaErrorData = 1,         // the stream is damaged
  kLzmaErrorMem = 2,          // the decoder could not get its memory
  kLzmaErrorUnsupported = 4,  // properties the decoder does not take
  kLzmaErrorInputEof = 6,     // the input ended before the output was complete
};

// Decodes src into dest. On entry *destLen is the room in dest (the expected unpacked size) and *srcLen
// the input length; on return they hold the bytes written and read. Any end of stream is accepted: the
// decoding succeeds when dest is full (with or without an end marker following) or when an end marker
// comes first (then *destLen is smaller).
int LzmaUncompress(unsigned char* dest, std::size_t* destLen, const unsigned char* src, std::size_t* srcLen,
                   const unsigned char* props, std::size_t propsSize);
