// The addon's exports: the Conversion class, the count of conversions open, and the module
// directory that pkg-config named when the addon was built.
#include <napi.h>

#include "conversion.h"

#ifndef ICV_MODULE_DIR
#error "ICV_MODULE_DIR must name the directory of the pair modules"
#endif

namespace {

Napi::Object init(Napi::Env env, Napi::Object exports) {
    exports.Set("Conversion", icv_node::Conversion::define(env));
    exports.Set("openConversions", Napi::Function::New<icv_node::Conversion::open_count>(env));
    exports.Set("moduleDir", Napi::String::New(env, ICV_MODULE_DIR));
    return exports;
}

} // namespace

NODE_API_MODULE(icv_cp949, init)
