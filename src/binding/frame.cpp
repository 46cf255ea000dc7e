/*
 * Python C API helpers for the extension's entry points. bind_arguments fills per-parameter slots
 * from positional and keyword arguments and raises TypeErrors worded like the interpreter's own.
 * The extract_* functions turn a bound str or bool into a C++ value and add a "while processing"
 * note naming the parameter. The to_* functions build new str, list and dict references from C++
 * results. raise_panic_from maps a caught C++ exception to MemoryError or a PanicException, and
 * aborts the process if raising itself throws. Ref owns each temporary reference in between.
 */
#include "binding/frame.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <new>

#include "support/panic.hpp"

namespace nolvex::binding {

namespace {

// Owned reference, released on scope exit.
struct Ref {
  PyObject* p = nullptr;
  Ref() = default;
  explicit Ref(PyObject* o) : p(o) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Py_XDECREF(p); }
  // Hands ownership to the caller and leaves p null, so the destructor no longer drops the
  // reference.
  PyObject* release() {
    PyObject* o = p;
    p = nullptr;
    return o;
  }
  explicit operator bool() const { return p != nullptr; }
};

void set_type_error(std::string_view message) {
  // If the message cannot become a str, that failure's own error stays pending instead of a
  // TypeError.
  Ref text(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
  if (text) PyErr_SetObject(PyExc_TypeError, text.p);
}

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
// Attaches "while processing '<param>'" to the pending exception when the
// interpreter has exception notes; without them the exception goes as it is.
void add_processing_note(const char* param) {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  // Fetch takes the pending exception out and normalisation makes value an instance. Restore puts
  // it back, so the original error survives whatever add_note does.
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != nullptr && PyObject_HasAttrString(value, "add_note")) {
    Ref note(PyUnicode_FromFormat("while processing '%s'", param));
    Ref result(note ? PyObject_CallMethod(value, "add_note", "O", note.p) : nullptr);
    // A failed note is dropped so that it does not replace the exception about to be restored.
    if (!result) PyErr_Clear();
  }
  PyErr_Restore(type, value, traceback);
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// str(obj) as UTF-8; empty when that fails, since it only decorates a message.
std::string str_of(PyObject* obj) {
  Ref text(PyObject_Str(obj));
  Py_ssize_t size = 0;
  // Both a failing str() and a failing UTF-8 encoding end here, with their error cleared.
  const char* utf8 = text ? PyUnicode_AsUTF8AndSize(text.p, &size) : nullptr;
  if (utf8 == nullptr) {
    PyErr_Clear();
    return {};
  }
  return std::string(utf8, static_cast<std::size_t>(size));
}

// The type's qualified name, as the "'{}' object is not an instance" texts use it.
std::string type_qualname(PyObject* obj) {
  // Falls back to "object" when __qualname__ is missing or is not a str.
  Ref name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__qualname__"));
  if (!name) {
    PyErr_Clear();
    return "object";
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_Check(name.p) ? PyUnicode_AsUTF8AndSize(name.p, &size) : nullptr;
  if (utf8 == nullptr) {
    PyErr_Clear();
    return "object";
  }
  return std::string(utf8, static_cast<std::size_t>(size));
}

void not_an_instance(PyObject* obj, const char* expected) {
  // Built by appending: GCC 12 misreports operator+ chains here (-Wrestrict).
  std::string message = "'";
  // None gets its own wording. Otherwise passing 5 where str is expected gives "'int' object is
  // not an instance of 'str'".
  message.append(obj == Py_None ? "None' is" : type_qualname(obj) + "' object is");
  message.append(" not an instance of '").append(expected).append("'");
  set_type_error(message);
}

// A missing attribute or a non-str value counts as no match, and the lookup error is cleared.
bool attr_equals(PyObject* obj, const char* attr, std::initializer_list<const char*> values) {
  Ref got(PyObject_GetAttrString(obj, attr));
  if (!got) {
    PyErr_Clear();
    return false;
  }
  if (!PyUnicode_Check(got.p)) return false;
  for (const char* v : values) {
    if (PyUnicode_CompareWithASCIIString(got.p, v) == 0) return true;
  }
  return false;
}

// Two names give 'a' and 'b'. Three give 'a', 'b', and 'c'.
std::string quoted_names(const std::vector<const char*>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      if (names.size() == 2) out += " and ";
      else if (i + 1 == names.size()) out += ", and ";
      else out += ", ";
    }
    out += "'";
    out += names[i];
    out += "'";
  }
  return out;
}

}  // namespace

// Every slot of out must be null on entry: the duplicate and missing checks read null as unbound.
// Stored objects are borrowed from args and kwargs.
bool bind_arguments(const ArgSpec& spec, PyObject* args, PyObject* kwargs, BoundArgs& out) {
  const std::size_t n_params = spec.params.size();
  // Named only in messages: a call that binds is spared building it.
  const auto fname = [&] { return std::string(spec.function) + "()"; };
  const Py_ssize_t n_args = args != nullptr ? PyTuple_Size(args) : 0;
  // PyTuple_Size is negative, with an error set, when args is not a tuple.
  if (n_args < 0) return false;
  if (static_cast<std::size_t>(n_args) > n_params) {
    std::string msg = fname() + " takes ";
    // With 1 required of 3 parameters and 4 arguments: "f() takes from 1 to 3 positional arguments
    // but 4 were given".
    if (spec.required < n_params) {
      msg += "from " + std::to_string(spec.required) + " to " + std::to_string(n_params);
    } else {
      msg += std::to_string(n_params);
    }
    msg += " positional arguments but " + std::to_string(n_args) +
           (n_args == 1 ? " was given" : " were given");
    set_type_error(msg);
    return false;
  }
  const char* const* names = spec.params.begin();
  // Positional arguments fill their slots first, so a keyword that names one of them is reported
  // as multiple values.
  for (Py_ssize_t i = 0; i < n_args; ++i) out.slots[i] = PyTuple_GetItem(args, i);

  if (kwargs != nullptr) {
    PyObject *key = nullptr, *value = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      // n_params marks no match. A non-str key never matches and is reported as unexpected.
      std::size_t index = n_params;
      if (PyUnicode_Check(key)) {
        for (std::size_t p = 0; p < n_params; ++p) {
          if (PyUnicode_CompareWithASCIIString(key, names[p]) == 0) {
            index = p;
            break;
          }
        }
      }
      if (index == n_params) {
        set_type_error(fname() + " got an unexpected keyword argument '" + str_of(key) + "'");
        return false;
      }
      if (out.slots[index] != nullptr) {
        set_type_error(fname() + " got multiple values for argument '" + names[index] + "'");
        return false;
      }
      out.slots[index] = value;
    }
  }

  std::vector<const char*> missing;
  // Only the first spec.required parameters are required, and missing ones are listed in parameter
  // order.
  for (std::size_t p = 0; p < spec.required; ++p) {
    if (out.slots[p] == nullptr) missing.push_back(names[p]);
  }
  if (!missing.empty()) {
    set_type_error(fname() + " missing " + std::to_string(missing.size()) + " required positional " +
                   (missing.size() == 1 ? "argument: " : "arguments: ") + quoted_names(missing));
    return false;
  }
  return true;
}

std::optional<std::string_view> extract_text_view(PyObject* obj, const char* param) {
  if (!PyUnicode_Check(obj)) {
    not_an_instance(obj, "str");
    add_processing_note(param);
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(obj, &size);
  // The returned view points into the str object's cached UTF-8, so it is valid only while obj
  // lives.
  if (utf8 == nullptr) {  // lone surrogates: the interpreter's own encoding error
    add_processing_note(param);
    return std::nullopt;
  }
  return std::string_view(utf8, static_cast<std::size_t>(size));
}

std::optional<std::string> extract_text(PyObject* obj, const char* param) {
  const std::optional<std::string_view> text = extract_text_view(obj, param);
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::optional<std::string> extract_text_or(PyObject* obj, const char* param,
                                           std::string_view fallback) {
  // A null obj means the argument was not given, so the fallback text is used.
  if (obj == nullptr) return std::string(fallback);
  return extract_text(obj, param);
}

std::optional<bool> extract_bool(PyObject* obj, const char* param) {
  // Only the exact bool type passes here, so the ints 0 and 1 are rejected.
  if (Py_TYPE(obj) == &PyBool_Type) return obj == Py_True;
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(obj));
  // NumPy boolean scalars are recognised by their type's __module__ and __name__ rather than by
  // importing NumPy.
  if (attr_equals(type, "__module__", {"numpy"}) &&
      attr_equals(type, "__name__", {"bool_", "bool"})) {
    // A special-method lookup: found on the type, called bound to the instance.
    Ref method(PyObject_GetAttrString(type, "__bool__"));
    if (!method) {
      PyErr_Clear();
      set_type_error("object of type '" + str_of(type) + "' does not define a '__bool__' conversion");
      add_processing_note(param);
      return std::nullopt;
    }
    // The method taken from the type is called with obj as its first argument.
    Ref result(PyObject_CallFunctionObjArgs(method.p, obj, nullptr));
    if (!result) {
      add_processing_note(param);
      return std::nullopt;
    }
    // __bool__ must return exactly a bool, or the value is refused.
    if (Py_TYPE(result.p) != &PyBool_Type) {
      not_an_instance(result.p, "bool");
      add_processing_note(param);
      return std::nullopt;
    }
    return result.p == Py_True;
  }
  not_an_instance(obj, "bool");
  add_processing_note(param);
  return std::nullopt;
}

PyObject* to_str(std::string_view text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* result_to_str(std::string_view text) {
#if defined(__GLIBC__)
  // Below this a result's records cannot hold enough pages to be worth the
  // walk over the free lists.
  constexpr std::size_t kReleaseFrom = std::size_t{1} << 20;
  // For results of 1 MiB or more, freed heap pages are returned to the system before the str copy
  // is made.
  if (text.size() >= kReleaseFrom) ::malloc_trim(0);
#endif
  return to_str(text);
}

PyObject* to_list(const std::vector<std::string>& texts) {
  Ref list(PyList_New(static_cast<Py_ssize_t>(texts.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    PyObject* item = to_str(texts[i]);
    // On failure the list's Ref releases the list, and with it the items already placed.
    if (item == nullptr) return nullptr;
    PyList_SetItem(list.p, static_cast<Py_ssize_t>(i), item);  // steals item
  }
  return list.release();
}

PyObject* to_dict(const std::vector<std::pair<std::string, std::string>>& items) {
  Ref dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [k, v] : items) {
    Ref key(to_str(k));
    Ref value(to_str(v));
    // PyDict_SetItem does not steal references, so each key and value Ref drops its own at the end
    // of the iteration.
    if (!key || !value || PyDict_SetItem(dict.p, key.p, value.p) < 0) return nullptr;
  }
  return dict.release();
}

PyObject* true_object() {
  // Callers get a new reference, as a returned result needs.
  Py_INCREF(Py_True);
  return Py_True;
}

// Always returns null, so a caller can return the call directly as its error result.
PyObject* value_error(std::string_view message) {
  Ref text(to_str(message));
  if (text) PyErr_SetObject(PyExc_ValueError, text.p);
  return nullptr;
}

PyObject* not_available(const char* function) {
  PyErr_Format(PyExc_NotImplementedError, "%s is not available yet", function);
  return nullptr;
}

namespace {

constexpr const char kNonTextPanic[] = "internal error (panic without a message)";

PyObject* panic_type() {
  // Created once per process on first use; deliberately never a module
  // attribute. A creation that fails (its error then stands) is tried again
  // by the next panic, which would otherwise find nothing to raise. The
  // interpreter's lock is held, so no two calls race here.
  static PyObject* type = nullptr;
  if (type == nullptr) {
    // A BaseException subclass, so a plain "except Exception" in the caller does not catch it.
    type = PyErr_NewException("nolvex._core.PanicException", PyExc_BaseException, nullptr);
  }
  return type;
}

[[noreturn]] void abort_at_boundary() {
  std::fputs("uncaught panic at ffi boundary\n", stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

PyObject* raise_panic(std::string_view message) {
  try {
    PyObject* type = panic_type();
    // A null type means the creation error is already pending and is left to propagate.
    if (type == nullptr) return nullptr;  // the interpreter's error stands
    Ref text(to_str(message));
    // Invalid UTF-8 in the message makes the str fail, so the error is cleared and the fixed text
    // is used instead.
    if (!text) {
      PyErr_Clear();
      text.p = to_str(kNonTextPanic);
      if (!text) return nullptr;
    }
    PyErr_SetObject(type, text.p);
    return nullptr;
  } catch (...) {
    // Nothing thrown while raising may cross into the interpreter, so the process ends.
    abort_at_boundary();
  }
}

PyObject* raise_panic_from(std::exception_ptr error) {
  try {
    try {
      // Rethrowing lets the catch clauses sort the exception by type. The outer try catches
      // anything that escapes a handler.
      std::rethrow_exception(error);
    } catch (const Panic& p) {
      // Already reported with its source location where it was raised.
      return raise_panic(p.message());
    } catch (const std::bad_alloc&) {
      // Running out of memory is no fault of ours: the interpreter's own
      // error, which callers catch as they catch any Exception.
      return PyErr_NoMemory();
    } catch (const std::exception& e) {
      // Other standard exceptions are logged to stderr with their text before being raised as a
      // panic.
      std::fprintf(stderr, "nolvex: panic: %s\n", e.what());
      std::fflush(stderr);
      return raise_panic(e.what());
    } catch (...) {
      // A non-standard exception has no text, so the fixed message is both logged and raised.
      std::fprintf(stderr, "nolvex: panic: %s\n", kNonTextPanic);
      std::fflush(stderr);
      return raise_panic(kNonTextPanic);
    }
  } catch (...) {
    abort_at_boundary();
  }
}

}  // namespace nolvex::binding
