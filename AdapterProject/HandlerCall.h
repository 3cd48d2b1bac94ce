// The one operation handler every component function shares: read the
// parameters from the request map (with the key check), call the component
// method, turn its output into the result text.
//
// A handler names its function, its component method and its parameter keys in
// the method's order:
//
//   char* ComponentAPI_CAPIDecrypt(const PenwrightJsonMap* map) {
//     return callComponent(map, "CAPIDecrypt", &IKestrelComponent::CAPIDecrypt,
//                          Text{"strCipher"}, Number{"Flags"}, Number{"iKeyUsage"});
//   }
//
// The result kind follows from the method's last argument: BSTR* text, LONG*
// number, VARIANT* list, anything else (no output) status "0". The descriptors
// are checked against the method's inputs at compile time.
#pragma once

#include <source_location>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "AdapterProject/AdapterState.h"
#include "AdapterProject/ListConversion.h"
#include "KestrelComponent/KestrelInterface.h"
#include "PenwrightUtil/Adapter.h"
#include "PenwrightUtil/Json.h"
#include "PenwrightUtil/Log.h"
#include "com/bstr.h"
#include "com/variant.h"

namespace adapter {

// Parameter descriptors.
struct Text {  // UTF-8 value as a BSTR; a missing key gives the null BSTR
  const char* key;
};
struct Number {  // the value read as a number (getJsonNumber); a missing key gives 0
  const char* key;
};
struct VariantText {  // UTF-8 value as a VARIANT holding a BSTR
  const char* key;
};

// The function a handler serves and where the handler stands. Converted from
// the function name at the handler's call, so the location is the handler's.
struct HandlerSite {
  HandlerSite(const char* function, std::source_location where = std::source_location::current())
      : function(function), where(where) {}
  const char* function;  // "CAPISign"
  std::source_location where;
};

namespace detail {

// ---- Parameters: each owns what it passes and releases it on every path.

class TextArgument {
 public:
  TextArgument(const PenwrightJsonMap* map, Text parameter) {
    SecureText value = getJsonValue(map, parameter.key);
    if (value) text_ = newString(value.view());
  }
  TextArgument(TextArgument&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  TextArgument& operator=(TextArgument&&) = delete;
  // Texts may be PINs or passwords: wiped before they are freed.
  ~TextArgument() { com::secureFreeString(text_); }
  BSTR value() const { return text_; }

  // A BSTR of the UTF-8 text, invalid sequences replaced; null only when
  // memory runs out (the component then sees the absent string).
  static BSTR newString(std::string_view utf8);

 private:
  BSTR text_ = nullptr;
};

class NumberArgument {
 public:
  NumberArgument(const PenwrightJsonMap* map, Number parameter) : number_(getJsonNumber(map, parameter.key)) {}
  LONG value() const { return number_; }

 private:
  LONG number_;
};

class VariantTextArgument {
 public:
  // This platform has no ANSI code page: the value is converted from UTF-8,
  // like every other text parameter.
  VariantTextArgument(const PenwrightJsonMap* map, VariantText parameter) {
    VariantInit(&value_);
    value_.vt = VT_BSTR;
    SecureText text = getJsonValue(map, parameter.key);
    if (text) value_.bstrVal = TextArgument::newString(text.view());
  }
  VariantTextArgument(VariantTextArgument&& other) noexcept : value_(other.value_) { VariantInit(&other.value_); }
  VariantTextArgument& operator=(VariantTextArgument&&) = delete;
  ~VariantTextArgument() { VariantClear(&value_); }
  VARIANT value() const { return value_; }  // lent to the method, cleared here afterwards

 private:
  VARIANT value_;
};

template <typename Descriptor>
struct ArgumentOf;
template <>
struct ArgumentOf<Text> {
  using type = TextArgument;
  using passed = BSTR;
};
template <>
struct ArgumentOf<Number> {
  using type = NumberArgument;
  using passed = LONG;
};
template <>
struct ArgumentOf<VariantText> {
  using type = VariantTextArgument;
  using passed = VARIANT;
};

// The key check: while the parameters are read, a missing key is reported
// and remembered (the service's own keys excepted, see Json.h).
class KeyCheck {
 public:
  explicit KeyCheck(bool active) : active_(active) {
    if (!active_) return;
    setJsonMissingKeyWarning(true);
    setJsonKeyCheckCode(0);
  }
  ~KeyCheck() {
    if (active_) setJsonMissingKeyWarning(false);
  }
  KeyCheck(const KeyCheck&) = delete;
  KeyCheck& operator=(const KeyCheck&) = delete;

 private:
  bool active_;
};

// ---- Outputs: the method's last argument, and how it becomes the result.

// Raised inside the protected step when an output cannot be turned into text.
struct ConversionFailure {};

struct NoOutput {
  static constexpr bool kPassed = false;
  char* result() const { return textResult("0"); }
};

struct TextOutput {
  static constexpr bool kPassed = true;
  TextOutput() = default;
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;
  ~TextOutput() { com::secureFreeString(value); }  // signatures, keys: wiped too
  BSTR* target() { return &value; }
  char* result() const {
    UINT length = SysStringLen(value);
    if (length == 0) return nullptr;  // absent or empty: no result
    char* text = utf8Result(value, length);
    if (text == nullptr) throw ConversionFailure();
    return text;
  }
  BSTR value = nullptr;
};

struct NumberOutput {
  static constexpr bool kPassed = true;
  LONG* target() { return &value; }
  char* result() const {
    char* text = numberResult(value);
    if (text == nullptr) throw ConversionFailure();
    return text;
  }
  LONG value = 0;
};

struct ListOutput {
  static constexpr bool kPassed = true;
  ListOutput() { VariantInit(&value); }
  ListOutput(const ListOutput&) = delete;
  ListOutput& operator=(const ListOutput&) = delete;
  ~ListOutput() { VariantClear(&value); }
  VARIANT* target() { return &value; }
  char* result() const {
    std::u16string text = listText(value);
    if (text.empty()) return nullptr;
    char* converted = utf8Result(text.data(), text.size());
    if (converted == nullptr) throw ConversionFailure();
    return converted;
  }
  VARIANT value;
};

template <typename Last>
struct OutputFor {
  using type = NoOutput;
};
template <>
struct OutputFor<BSTR*> {
  using type = TextOutput;
};
template <>
struct OutputFor<LONG*> {
  using type = NumberOutput;
};
template <>
struct OutputFor<VARIANT*> {
  using type = ListOutput;
};

template <typename... Args>
struct MethodShape {
  using Last = std::tuple_element_t<sizeof...(Args) - 1, std::tuple<Args...>>;
  using Output = typename OutputFor<Last>::type;
  static constexpr size_t kInputs = sizeof...(Args) - (Output::kPassed ? 1 : 0);
};
template <>
struct MethodShape<> {
  using Output = NoOutput;
  static constexpr size_t kInputs = 0;
};

// True when descriptor i passes the type the method takes at position i.
template <typename ArgsTuple, typename... Params, size_t... I>
constexpr bool descriptorsMatch(std::index_sequence<I...>) {
  return (std::is_same_v<typename ArgumentOf<Params>::passed, std::tuple_element_t<I, ArgsTuple>> && ...);
}

// "{anonymous}::ComponentAPI_CAPISign" from the compiler's full function text
// ("char* {anonymous}::ComponentAPI_CAPISign(const PenwrightJsonMap*)").
std::string qualifiedHandlerName(std::string_view full);

// Warning "Catch component exception" and the "[Safe Line] " error naming the handler.
void logComponentFailure(const HandlerSite& site);

}  // namespace detail

template <typename... Args, typename... Params>
char* callComponent(const PenwrightJsonMap* map, HandlerSite site, HRESULT (IKestrelComponent::*method)(Args...),
                    Params... parameters) {
  using Shape = detail::MethodShape<Args...>;
  using Output = typename Shape::Output;
  static_assert(sizeof...(Params) == Shape::kInputs, "one descriptor per input of the method");
  if constexpr (sizeof...(Params) > 0) {
    static_assert(detail::descriptorsMatch<std::tuple<Args...>, Params...>(std::index_sequence_for<Params...>{}),
                  "descriptor kinds must match the method's inputs");
  }

  const std::string handlerName = std::string("ComponentAPI_") + site.function;
  logNormal("Into adapter function: ", handlerName.c_str());

  // Read in table order (a braced list is evaluated left to right); the
  // arguments free (and wipe) themselves on every path out of here. A
  // handler without parameters has no key check to fail.
  constexpr bool kReadsParameters = sizeof...(Params) > 0;
  auto arguments = [&] {
    detail::KeyCheck check(kReadsParameters);
    return std::tuple<typename detail::ArgumentOf<Params>::type...>{
        typename detail::ArgumentOf<Params>::type(map, parameters)...};
  }();
  if (kReadsParameters && getJsonKeyCheckCode() != 0 && getJsonBool(map, "AdapterJsonKeyCheck")) {
    return numberResult(getJsonKeyCheckCode());
  }

  logNormal("Ready into component func: ", site.function);
  // The protected step: the call and the conversion of its output.
  Output output;
  char* result = nullptr;
  bool succeeded = false;
  try {
    IKestrelComponent* component = adapterState().component;
    if (component != nullptr) {
      HRESULT answer = std::apply(
          [&](const auto&... argument) {
            if constexpr (Output::kPassed) {
              return (component->*method)(argument.value()..., output.target());
            } else {
              return (component->*method)(argument.value()...);
            }
          },
          arguments);
      if (SUCCEEDED(answer)) {
        logNormal("Finish component func: ", site.function);
        result = output.result();
        succeeded = true;
      }
    }
  } catch (...) {
    // Whatever the component or the conversion threw: a component failure.
  }
  if (!succeeded) {
    result = textResult("61011");
    detail::logComponentFailure(site);
  }
  return result;
}

}  // namespace adapter
