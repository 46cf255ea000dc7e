// A test-only extension that reuses the binding layer's guard, so tests can
// trigger panics that the fourteen functions never raise. Never shipped.
#include "binding/frame.hpp"
#include "support/panic.hpp"

#include <new>
#include <stdexcept>

namespace {

// Panics with the argument's text; a non-str argument makes the conversion fail with a Python
// error set, and returning nullptr passes that error back.
PyObject* panic_with(PyObject*, PyObject* arg) {
  return nolvex::binding::guarded([&]() -> PyObject* {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(arg, &size);
    if (text == nullptr) return nullptr;
    nolvex::panic(std::string_view(text, static_cast<std::size_t>(size)));
  });
}

// This and the next two throw a standard exception, an allocation failure and a plain int, none of
// them a panic, so the guard's other paths can be exercised.
PyObject* panic_foreign(PyObject*, PyObject*) {
  return nolvex::binding::guarded([]() -> PyObject* { throw std::length_error("vector::reserve"); });
}

PyObject* out_of_memory(PyObject*, PyObject*) {
  return nolvex::binding::guarded([]() -> PyObject* { throw std::bad_alloc(); });
}

PyObject* panic_nontext(PyObject*, PyObject*) {
  return nolvex::binding::guarded([]() -> PyObject* { throw 42; });
}

// Succeeds through the same guard, as a baseline beside the failing calls.
PyObject* ok(PyObject*, PyObject*) {
  return nolvex::binding::guarded([]() -> PyObject* { return nolvex::binding::to_str("ok"); });
}

PyMethodDef kMethods[] = {
    {"panic", &panic_with, METH_O, nullptr},
    {"panic_foreign", &panic_foreign, METH_NOARGS, nullptr},
    {"panic_nontext", &panic_nontext, METH_NOARGS, nullptr},
    {"out_of_memory", &out_of_memory, METH_NOARGS, nullptr},
    {"ok", &ok, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "_panic_probe", "", 0, kMethods,
                       nullptr, nullptr, nullptr, nullptr};

}  // namespace

// Default visibility keeps the init symbol exported, so the interpreter can look it up by the
// module name.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit__panic_probe(void) {
  return PyModuleDef_Init(&kModule);
}
