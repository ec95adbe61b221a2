// What the extension takes from the media descriptor that LibreOffice hands
// to a detection or a filter.
#pragma once

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/io/XInputStream.hpp>
#include <com/sun/star/uno/Sequence.hxx>

namespace vw::office {

// The document's stream (the property "InputStream"), or null.
css::uno::Reference<css::io::XInputStream> input_stream(
    const css::uno::Sequence<css::beans::PropertyValue> &descriptor);

}  // namespace vw::office
