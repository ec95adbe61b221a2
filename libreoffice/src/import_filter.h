// The import filter (com.sun.star.document.ImportFilter): reads a MultiMate
// document through the filter and the host's office bridge into the flat
// ODF document that `mmconv -t fodt` writes, and streams it to Writer's own
// ODF importer (com.sun.star.comp.Writer.XMLOasisImporter, through its
// XFastParser), which builds the target document. That importer takes no
// SAX events from outside the office in this version: it answers only to
// the fast parser's interfaces, whose tokens are private to LibreOffice.
//
// A document cut short is imported with what it holds, as the filter reads
// it; a stream that fails to read fails the import. filter() throws
// nothing: whatever goes wrong makes it answer false.
#pragma once

#include <com/sun/star/document/XFilter.hpp>
#include <com/sun/star/document/XImporter.hpp>
#include <com/sun/star/io/XInputStream.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <cppuhelper/implbase3.hxx>

namespace vw::office {

using rtl::OUString;

class ImportFilter final : public cppu::WeakImplHelper3<css::document::XFilter, css::document::XImporter,
                                                         css::lang::XServiceInfo> {
public:
    explicit ImportFilter(css::uno::Reference<css::uno::XComponentContext> context);

    // XImporter
    void SAL_CALL setTargetDocument(const css::uno::Reference<css::lang::XComponent> &document) override;
    // XFilter
    sal_Bool SAL_CALL filter(const css::uno::Sequence<css::beans::PropertyValue> &descriptor) override;
    void SAL_CALL cancel() override {}

    OUString SAL_CALL getImplementationName() override;
    sal_Bool SAL_CALL supportsService(const OUString &name) override;
    css::uno::Sequence<OUString> SAL_CALL getSupportedServiceNames() override;

private:
    void import(const css::uno::Reference<css::io::XInputStream> &stream);

    css::uno::Reference<css::uno::XComponentContext> context_;
    css::uno::Reference<css::lang::XComponent> target_;
};

}  // namespace vw::office
