// The component's entry points: one constructor function per
// implementation, named in the package's .components file. They hand
// LibreOffice a new object with one reference held for it, or null when
// none could be made; nothing is thrown.
#include <cppu/unotype.hxx>
#include <uno/environment.h>

#include <new>

#include "detection.h"
#include "import_filter.h"

using css::uno::Sequence;
using css::uno::XComponentContext;
using css::uno::XInterface;

extern "C" SAL_DLLPUBLIC_EXPORT XInterface *VW_OXT_DETECTION_CONSTRUCTOR(XComponentContext *,
                                                                         const Sequence<css::uno::Any> &) {
    try {
        return cppu::acquire(new vw::office::Detection);
    } catch (...) {
        return nullptr;
    }
}

extern "C" SAL_DLLPUBLIC_EXPORT XInterface *VW_OXT_IMPORT_CONSTRUCTOR(XComponentContext *context,
                                                                      const Sequence<css::uno::Any> &) {
    try {
        return cppu::acquire(new vw::office::ImportFilter(context));
    } catch (...) {
        return nullptr;
    }
}
