// The ICU functions the portable code calls, bound at run time to the ICU
// that Windows ships (icu.dll from Windows 10 1903, icuuc.dll before). The
// system's ICU exports the C API under its plain, unversioned names, which
// is why the code using it compiles with U_DISABLE_RENAMING.
//
// Where no system ICU exists (older Windows, Wine) every function reports
// U_UNSUPPORTED_ERROR or a neutral answer, so the callers' own failure
// paths apply: the URL parser answers "idna unavailable" for a non-ASCII
// domain, a legacy encoding is "unsupported", a non-ASCII identifier is not
// an identifier. ASCII URLs need none of this. u_getUnicodeVersion answers
// 0.0 then, which is how url::icu_available() tells.
#include <windows.h>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/uidna.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>

#include <cstring>

namespace {

struct SystemIcu {
  decltype(&u_getUnicodeVersion) get_unicode_version = nullptr;
  decltype(&u_hasBinaryProperty) has_binary_property = nullptr;
  decltype(&u_strFromUTF8WithSub) str_from_utf8_with_sub = nullptr;
  decltype(&uidna_openUTS46) idna_open_uts46 = nullptr;
  decltype(&uidna_close) idna_close = nullptr;
  decltype(&uidna_nameToASCII) idna_name_to_ascii = nullptr;
  decltype(&ucnv_open) cnv_open = nullptr;
  decltype(&ucnv_close) cnv_close = nullptr;
  decltype(&ucnv_setFromUCallBack) cnv_set_from_u_callback = nullptr;
  decltype(&ucnv_fromUnicode) cnv_from_unicode = nullptr;
  UConverterFromUCallback from_u_callback_stop = nullptr;
};

template <class F>
void bind(HMODULE module, const char* name, F& slot) {
  // GetProcAddress hands out an untyped pointer; the name fixes its type.
  slot = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

SystemIcu load() {
  SystemIcu icu;
  HMODULE module = nullptr;
  for (const wchar_t* name : {L"icu.dll", L"icuuc.dll"}) {
    // Only the system directory: a DLL of that name elsewhere is not ICU.
    module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module != nullptr) break;
  }
  if (module == nullptr) return icu;
  bind(module, "u_getUnicodeVersion", icu.get_unicode_version);
  bind(module, "u_hasBinaryProperty", icu.has_binary_property);
  bind(module, "u_strFromUTF8WithSub", icu.str_from_utf8_with_sub);
  bind(module, "uidna_openUTS46", icu.idna_open_uts46);
  bind(module, "uidna_close", icu.idna_close);
  bind(module, "uidna_nameToASCII", icu.idna_name_to_ascii);
  bind(module, "ucnv_open", icu.cnv_open);
  bind(module, "ucnv_close", icu.cnv_close);
  bind(module, "ucnv_setFromUCallBack", icu.cnv_set_from_u_callback);
  bind(module, "ucnv_fromUnicode", icu.cnv_from_unicode);
  bind(module, "UCNV_FROM_U_CALLBACK_STOP", icu.from_u_callback_stop);
  return icu;  // the module stays loaded for the life of the process
}

const SystemIcu& system_icu() {
  static const SystemIcu icu = load();
  return icu;
}

bool unsupported(UErrorCode* status) {
  if (U_SUCCESS(*status)) *status = U_UNSUPPORTED_ERROR;
  return false;
}

}  // namespace

U_CAPI void U_EXPORT2 u_getUnicodeVersion(UVersionInfo versionArray) {
  if (auto f = system_icu().get_unicode_version) return f(versionArray);
  std::memset(versionArray, 0, U_MAX_VERSION_LENGTH);
}

U_CAPI UBool U_EXPORT2 u_hasBinaryProperty(UChar32 c, UProperty which) {
  if (auto f = system_icu().has_binary_property) return f(c, which);
  return false;
}

U_CAPI UChar* U_EXPORT2 u_strFromUTF8WithSub(UChar* dest, int32_t destCapacity,
                                             int32_t* pDestLength, const char* src,
                                             int32_t srcLength, UChar32 subchar,
                                             int32_t* pNumSubstitutions,
                                             UErrorCode* pErrorCode) {
  if (U_FAILURE(*pErrorCode)) return nullptr;
  if (auto f = system_icu().str_from_utf8_with_sub) {
    return f(dest, destCapacity, pDestLength, src, srcLength, subchar, pNumSubstitutions,
             pErrorCode);
  }
  unsupported(pErrorCode);
  return nullptr;
}

U_CAPI UIDNA* U_EXPORT2 uidna_openUTS46(uint32_t options, UErrorCode* pErrorCode) {
  if (U_FAILURE(*pErrorCode)) return nullptr;
  if (auto f = system_icu().idna_open_uts46) return f(options, pErrorCode);
  unsupported(pErrorCode);
  return nullptr;
}

U_CAPI void U_EXPORT2 uidna_close(UIDNA* idna) {
  // Only the system ICU can have made a non-null object.
  if (auto f = system_icu().idna_close) f(idna);
}

U_CAPI int32_t U_EXPORT2 uidna_nameToASCII(const UIDNA* idna, const UChar* name, int32_t length,
                                           UChar* dest, int32_t capacity, UIDNAInfo* pInfo,
                                           UErrorCode* pErrorCode) {
  if (U_FAILURE(*pErrorCode)) return 0;
  if (auto f = system_icu().idna_name_to_ascii) {
    return f(idna, name, length, dest, capacity, pInfo, pErrorCode);
  }
  unsupported(pErrorCode);
  return 0;
}

U_CAPI UConverter* U_EXPORT2 ucnv_open(const char* converterName, UErrorCode* err) {
  if (U_FAILURE(*err)) return nullptr;
  if (auto f = system_icu().cnv_open) return f(converterName, err);
  unsupported(err);
  return nullptr;
}

U_CAPI void U_EXPORT2 ucnv_close(UConverter* converter) {
  if (auto f = system_icu().cnv_close) f(converter);
}

U_CAPI void U_EXPORT2 UCNV_FROM_U_CALLBACK_STOP(const void*, UConverterFromUnicodeArgs*,
                                                const UChar*, int32_t, UChar32,
                                                UConverterCallbackReason, UErrorCode*) {
  // Never called: ucnv_setFromUCallBack hands the system's own over instead.
}

U_CAPI void U_EXPORT2 ucnv_setFromUCallBack(UConverter* converter,
                                            UConverterFromUCallback newAction,
                                            const void* newContext,
                                            UConverterFromUCallback* oldAction,
                                            const void** oldContext, UErrorCode* err) {
  if (U_FAILURE(*err)) return;
  const SystemIcu& icu = system_icu();
  if (icu.cnv_set_from_u_callback == nullptr || icu.from_u_callback_stop == nullptr) {
    unsupported(err);
    return;
  }
  // The caller names our stand-in; the converter needs the system's.
  if (newAction == &UCNV_FROM_U_CALLBACK_STOP) newAction = icu.from_u_callback_stop;
  icu.cnv_set_from_u_callback(converter, newAction, newContext, oldAction, oldContext, err);
}

U_CAPI void U_EXPORT2 ucnv_fromUnicode(UConverter* converter, char** target,
                                       const char* targetLimit, const UChar** source,
                                       const UChar* sourceLimit, int32_t* offsets, UBool flush,
                                       UErrorCode* err) {
  if (U_FAILURE(*err)) return;
  if (auto f = system_icu().cnv_from_unicode) {
    return f(converter, target, targetLimit, source, sourceLimit, offsets, flush, err);
  }
  unsupported(err);
}
