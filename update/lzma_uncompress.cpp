/*
 * Decodes raw LZMA1 in one call. The property bytes become filter options, the dictionary is
 * capped, and the decoder runs with LZMA_FINISH until the stream ends, the output fills, or an
 * error occurs.
 */
#include "update/lzma_uncompress.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>

int LzmaUncompress(unsigned char* dest, std::size_t* destLen, const unsigned char* src, std::size_t* srcLen,
                   const unsigned char* props, std::size_t propsSize) {
  const std::size_t room = *destLen;
  const std::size_t inputLength = *srcLen;
  *destLen = 0;
  *srcLen = 0;
  if (propsSize != 5) {
    return kLzmaErrorUnsupported;
  }

  lzma_filter filters[2];
  filters[0].id = LZMA_FILTER_LZMA1;
  filters[0].options = nullptr;
  filters[1].id = LZMA_VLI_UNKNOWN;
  filters[1].options = nullptr;
  if (lzma_properties_decode(&filters[0], nullptr, props, propsSize) != LZMA_OK) {
    return kLzmaErrorUnsupported;
  }
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  // No match can reach further back than the output is long, so a larger dictionary than the output
  // is never needed; this keeps a forged dictionary size from costing gigabytes.
  const std::size_t wanted = std::min<std::size_t>(options->dict_size, room);
  // For example, with 64 MiB stated and 1000 bytes of room, the dictionary drops to 1000 and is
  // then raised to liblzma's smallest allowed size.
  options->dict_size = static_cast<uint32_t>(std::max<std::size_t>(wanted, LZMA_DICT_SIZE_MIN));

  // With no room there is nothing to decode; the options that lzma_properties_decode allocated are
  // still freed.
  if (room == 0) {
    std::free(options);
    return kLzmaOk;
  }

  lzma_stream stream = LZMA_STREAM_INIT;
  const lzma_ret init = lzma_raw_decoder(&stream, filters);
  std::free(options);
  if (init != LZMA_OK) {
    return init == LZMA_MEM_ERROR ? kLzmaErrorMem : kLzmaErrorUnsupported;
  }

  stream.next_in = src;
  stream.avail_in = inputLength;
  stream.next_out = dest;
  stream.avail_out = room;
  int status = kLzmaOk;
  for (;;) {
    const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
    if (ret == LZMA_STREAM_END) {
      break;
    }
    if (ret == LZMA_OK) {
      // A full output counts as success with or without an end marker; calling again would only
      // report no progress.
      if (stream.avail_out == 0) {
        break;
      }
      continue;
    }
    // LZMA_BUF_ERROR means no progress is possible, here because the input ran out before the
    // output filled.
    status = ret == LZMA_BUF_ERROR ? kLzmaErrorInputEof : ret == LZMA_MEM_ERROR ? kLzmaErrorMem : kLzmaErrorData;
    break;
  }
  *destLen = static_cast<std::size_t>(stream.total_out);
  *srcLen = static_cast<std::size_t>(stream.total_in);
  lzma_end(&stream);
  return status;
}
