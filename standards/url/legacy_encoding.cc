// "Percent-encode after encoding" for the legacy encodings, through ICU's
// converters. ICU's tables follow the vendors' mappings, which differ from
// the Encoding Standard's encoders in a few places; those are patched here.
#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>

#include "standards/url/ascii.h"
#include "standards/url/percent_encoding.h"

namespace tavrin::url {
namespace {

enum class Quirks { kNone, kJapanese, kIso2022Jp, kGb18030, kBig5 };

struct EncodingEntry {
  std::string_view label;
  const char* icu_name;  // nullptr: the output encoding is UTF-8
  Quirks quirks = Quirks::kNone;
};

// Encoding Standard labels (lower case) and the ICU converter that comes
// closest to each encoding's encoder.
constexpr EncodingEntry kEncodings[] = {
    {"utf-8", nullptr},
    {"utf8", nullptr},
    {"unicode-1-1-utf-8", nullptr},
    // UTF-16 and the replacement encoding encode URLs as UTF-8.
    {"utf-16be", nullptr},
    {"utf-16le", nullptr},
    {"utf-16", nullptr},
    {"ibm866", "ibm-866"},
    {"iso-8859-2", "iso-8859-2"},
    {"iso-8859-3", "iso-8859-3"},
    {"iso-8859-4", "iso-8859-4"},
    {"iso-8859-5", "iso-8859-5"},
    {"iso-8859-6", "iso-8859-6"},
    {"iso-8859-7", "iso-8859-7"},
    {"iso-8859-8", "iso-8859-8"},
    {"iso-8859-10", "iso-8859-10"},
    {"iso-8859-13", "iso-8859-13"},
    {"iso-8859-14", "iso-8859-14"},
    {"iso-8859-15", "iso-8859-15"},
    {"koi8-r", "KOI8-R"},
    {"koi8-u", "KOI8-U"},
    {"macintosh", "macintosh"},
    {"windows-874", "windows-874-2000"},
    {"windows-1250", "windows-1250"},
    {"windows-1251", "windows-1251"},
    {"windows-1252", "windows-1252"},
    {"latin1", "windows-1252"},
    {"iso-8859-1", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"ascii", "windows-1252"},
    {"windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254"},
    {"windows-1255", "windows-1255"},
    {"windows-1256", "windows-1256"},
    {"windows-1257", "windows-1257"},
    {"windows-1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"gbk", "GBK"},
    {"gb18030", "gb18030", Quirks::kGb18030},
    {"big5", "Big5-HKSCS", Quirks::kBig5},
    {"euc-jp", "EUC-JP", Quirks::kJapanese},
    {"iso-2022-jp", "ISO_2022,locale=ja,version=0", Quirks::kIso2022Jp},
    {"shift_jis", "ibm-943_P15A-2003", Quirks::kJapanese},
    {"sjis", "ibm-943_P15A-2003", Quirks::kJapanese},
    {"euc-kr", "windows-949-2000"},
};

const EncodingEntry* find_encoding(std::string_view label) {
  // "Get an encoding": surrounding ASCII whitespace is ignored, case too.
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
  };
  while (!label.empty() && is_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_space(label.back())) label.remove_suffix(1);
  for (const EncodingEntry& entry : kEncodings) {
    if (detail::equals_ignoring_ascii_case(label, entry.label)) return &entry;
  }
  return nullptr;
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

void append_encoder_error(std::string& out, UChar32 code_point) {
  out += "%26%23";
  detail::append_decimal(out, static_cast<unsigned long>(code_point));
  out += "%3B";
}

}  // namespace

std::expected<std::string, ParseError> percent_encode_after_encoding(
    std::string_view encoding_label, std::string_view input,
    PercentEncodeSet set, bool space_as_plus) {
  const EncodingEntry* encoding = find_encoding(encoding_label);
  if (encoding == nullptr) return std::unexpected(ParseError{"unknown encoding"});
  if (input.size() > static_cast<std::size_t>(INT32_MAX)) {
    return std::unexpected(ParseError{"input too long"});
  }
  std::string out;
  if (encoding->icu_name == nullptr) {
    append_percent_encoded(out, input, set, space_as_plus);
    return out;
  }

  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(encoding->icu_name, &status));
  if (U_FAILURE(status)) return std::unexpected(ParseError{"unsupported encoding"});
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr,
                        nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::unexpected(ParseError{"unsupported encoding"});

  // One code point at a time, so that each unmappable one is reported where
  // it stands while the converter keeps its state (ISO-2022-JP's mode).
  char bytes[32];
  auto convert = [&](const UChar* units, int32_t count, bool flush) {
    char* target = bytes;
    const UChar* source = units;
    UErrorCode error = U_ZERO_ERROR;
    ucnv_fromUnicode(converter.get(), &target, bytes + sizeof bytes, &source,
                     units + count, nullptr, flush, &error);
    const bool ok = U_SUCCESS(error);
    return std::pair{std::string_view(bytes, static_cast<std::size_t>(target - bytes)), ok};
  };

  const auto* data = reinterpret_cast<const uint8_t*>(input.data());
  const auto length = static_cast<int32_t>(input.size());
  for (int32_t i = 0; i < length;) {
    UChar32 code_point;
    U8_NEXT(data, i, length, code_point);
    if (code_point < 0) code_point = 0xFFFD;

    switch (encoding->quirks) {
      case Quirks::kJapanese:
        if (code_point == 0x2212) code_point = 0xFF0D;
        break;
      case Quirks::kIso2022Jp:
        // The encoder refuses the code points that switch its modes and
        // reports them as U+FFFD.
        if (code_point == 0x0E || code_point == 0x0F || code_point == 0x1B) {
          append_encoder_error(out, 0xFFFD);
          continue;
        }
        break;
      case Quirks::kGb18030:
        if (code_point == 0xE5E5) {
          append_encoder_error(out, code_point);
          continue;
        }
        break;
      case Quirks::kBig5:
      case Quirks::kNone:
        break;
    }

    UChar units[2];
    int32_t count = 0;
    U16_APPEND_UNSAFE(units, count, code_point);
    auto [encoded, ok] = convert(units, count, false);
    // Big5's encoder leaves out the HKSCS rows below lead byte 0xA1.
    if (ok && encoding->quirks == Quirks::kBig5 && encoded.size() == 2 &&
        static_cast<unsigned char>(encoded[0]) < 0xA1) {
      ok = false;
      encoded = {};
    }
    append_percent_encoded(out, encoded, set, space_as_plus);
    if (!ok) append_encoder_error(out, code_point);
  }
  // Flush: ISO-2022-JP returns to ASCII mode here.
  auto [tail, ok] = convert(nullptr, 0, true);
  (void)ok;
  append_percent_encoded(out, tail, set, space_as_plus);
  return out;
}

}  // namespace tavrin::url
