/*
 * Builds message strings from printf formats and prints failure texts, each on a line of its own,
 * returning 1 as the exit status.
 */
#include "tools/trellic/messages.h"

#include <cstdarg>

namespace trellic {

namespace {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 0)))
#endif
std::string
FormatList(const char* format, va_list args) {
  va_list again;
  // Reading a va_list uses it up, so the length is measured on a copy and args stays fresh for the
  // real formatting.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  if (length <= 0) {
    return std::string();
  }
  // One byte more for the terminating null, dropped again below.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.pop_back();
  return text;
}

}  // namespace

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatList(format, args);
  va_end(args);
  return text;
}

int Messages::Fail(const char* text) const {
  std::fputs(text, stream);
  std::fputc('\n', stream);
  return 1;
}

int Messages::FailFormat(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  const std::string text = FormatList(format, args);
  va_end(args);
  return Fail(text.c_str());
}

}  // namespace trellic
