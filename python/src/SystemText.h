// SPDX-License-Identifier: Apache-2.0
// Paths and the messages that name them cross into Python as the system
// gave them: a file name of an old archive need not be UTF-8. SystemString
// takes what os.fsencode takes (str, bytes, os.PathLike) and goes back as the
// text os.fsencode turns into the same bytes, so a name read from a folder
// reaches the file again and a failures list keeps its bytes.
#ifndef OA2_PYTHON_SYSTEMTEXT_H
#define OA2_PYTHON_SYSTEMTEXT_H

#include <pybind11/pybind11.h>

#include <string>

namespace oa2::python {

struct SystemString {
    std::string bytes;
};

// Bytes as the text os.fsdecode gives for them.
inline pybind11::str SystemText(const std::string &bytes)
{
    PyObject *text = PyUnicode_DecodeFSDefaultAndSize(bytes.data(), Py_ssize_t(bytes.size()));
    if (!text)
        throw pybind11::error_already_set();
    return pybind11::reinterpret_steal<pybind11::str>(text);
}

} // namespace oa2::python

namespace pybind11::detail {

template <>
struct type_caster<oa2::python::SystemString> {
    PYBIND11_TYPE_CASTER(oa2::python::SystemString, const_name("os.PathLike | str | bytes"));

    bool load(handle source, bool)
    {
        PyObject *encoded = nullptr;
        if (!PyUnicode_FSConverter(source.ptr(), &encoded)) {
            PyErr_Clear();
            return false;
        }
        char *data = nullptr;
        Py_ssize_t size = 0;
        PyBytes_AsStringAndSize(encoded, &data, &size);
        value.bytes.assign(data, std::size_t(size));
        Py_DECREF(encoded);
        return true;
    }

    static handle cast(const oa2::python::SystemString &source, return_value_policy, handle)
    {
        return oa2::python::SystemText(source.bytes).release();
    }
};

} // namespace pybind11::detail

#endif
