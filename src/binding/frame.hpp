// The call frame between the interpreter and the cores: argument binding by
// position and keyword, extraction of texts and bools, conversion of results,
// failures turned into ValueError, and the guard that keeps every C++
// exception (a panic) from unwinding into the interpreter. This floor and
// module.cpp are the only code that includes Python.h.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nolvex::binding {

// Static description of a function's parameters: all positional-or-keyword,
// the first `required` of them required.
struct ArgSpec {
  const char* function;  // as named in messages, without "()"
  std::initializer_list<const char*> params;
  std::size_t required;
};

// Holds borrowed references to the bound arguments, nullptr for an omitted
// optional parameter.
struct BoundArgs {
  PyObject* slots[8] = {};
  PyObject* operator[](std::size_t i) const { return slots[i]; }
};

// Binds positional and keyword arguments; on failure sets the TypeError and
// returns false.
bool bind_arguments(const ArgSpec& spec, PyObject* args, PyObject* kwargs, BoundArgs& out);

// Extraction: each sets the Python error with the note "while processing
// '<param>'" and returns nullopt on failure.
std::optional<std::string> extract_text(PyObject* obj, const char* param);
// The same text without a copy: the UTF-8 form the str object keeps of
// itself, valid while `obj` lives (for a bound argument, the whole call).
std::optional<std::string_view> extract_text_view(PyObject* obj, const char* param);
std::optional<std::string> extract_text_or(PyObject* obj, const char* param,
                                           std::string_view fallback);
std::optional<bool> extract_bool(PyObject* obj, const char* param);

// Results: new references, or nullptr with the error set.
PyObject* to_str(std::string_view text);
// The text of a result whose records are freed already: a big result's
// records are many small blocks whose pages stay with the process when they
// are freed, so those pages go back to the system before the interpreter's
// copy of the text is made beside them.
PyObject* result_to_str(std::string_view text);
PyObject* to_list(const std::vector<std::string>& texts);
PyObject* to_dict(const std::vector<std::pair<std::string, std::string>>& items);
PyObject* true_object();

// A failure message becomes ValueError with the message as its one argument
// (built with its size: messages may echo user text holding NUL).
PyObject* value_error(std::string_view message);
PyObject* not_available(const char* function);

// Raises the process's panic exception (derived from BaseException, not a
// module attribute) carrying `message`.
PyObject* raise_panic(std::string_view message);
// Reports an exception that is not one of our panics and raises it as one.
PyObject* raise_panic_from(std::exception_ptr error);

// Runs `body` so that no C++ exception escapes: a panic becomes the panic
// exception, and a failure while converting a panic aborts the process.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return raise_panic_from(std::current_exception());
  }
}

}  // namespace nolvex::binding
