#include "media_descriptor.h"

namespace vw::office {

css::uno::Reference<css::io::XInputStream> input_stream(
    const css::uno::Sequence<css::beans::PropertyValue> &descriptor) {
    css::uno::Reference<css::io::XInputStream> stream;
    for (const css::beans::PropertyValue &property : descriptor) {
        if (property.Name == "InputStream") {
            property.Value >>= stream;
            break;
        }
    }
    return stream;
}

}  // namespace vw::office
