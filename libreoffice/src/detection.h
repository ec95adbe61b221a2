// The type detection (com.sun.star.document.ExtendedTypeDetection): it
// claims a document for the MultiMate type only when the filter opens it,
// so a file is never taken for one by its name alone.
#pragma once

#include <com/sun/star/document/XExtendedFilterDetection.hpp>
#include <com/sun/star/io/XInputStream.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <cppuhelper/implbase2.hxx>

namespace vw::office {

using rtl::OUString;

class Detection final
    : public cppu::WeakImplHelper2<css::document::XExtendedFilterDetection, css::lang::XServiceInfo> {
public:
    // XExtendedFilterDetection: the type's name when the filter opens the
    // descriptor's input stream, else an empty string. Throws nothing; the
    // stream is left at its start either way.
    OUString SAL_CALL detect(css::uno::Sequence<css::beans::PropertyValue> &descriptor) override;

    OUString SAL_CALL getImplementationName() override;
    sal_Bool SAL_CALL supportsService(const OUString &name) override;
    css::uno::Sequence<OUString> SAL_CALL getSupportedServiceNames() override;
};

}  // namespace vw::office
