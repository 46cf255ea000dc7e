// How input texts enter generated test source: as the content of a quoted
// literal, docstring or comment that no input can end early, and as class and
// test names that every supported Python accepts as identifiers.
#pragma once

#include <string>
#include <string_view>

namespace nolvex::contracts {

// Inside a single-quoted JavaScript or TypeScript string.
void append_js_literal(std::string& out, std::string_view text);
// Inside a `//` comment: only the line terminators are written as escapes.
void append_js_comment(std::string& out, std::string_view text);

// Inside a single-quoted Python string.
void append_py_literal(std::string& out, std::string_view text);
// Inside a docstring between three double quotes on each side.
void append_py_docstring(std::string& out, std::string_view text);
// Inside a `#` comment: line breaks and control characters as escapes.
void append_py_comment(std::string& out, std::string_view text);

// True for the characters kept in class and test names: alphanumeric (or
// "_") and accepted in identifiers by every Python the wheel serves.
bool is_name_char(char32_t cp);

// "Test" + the method with its first character upper-cased + the endpoint
// with "/" as "_" and no braces, keeping only name characters.
[[nodiscard]] std::string class_name(std::string_view method, std::string_view endpoint);
// "test_" + the description with every other character as "_", lower-cased.
[[nodiscard]] std::string test_name(std::string_view description);

}  // namespace nolvex::contracts
