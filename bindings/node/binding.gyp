{
  # build.js passes the module directory that pkg-config's icv-cp949 names, and Node's own headers.
  "variables": {"icv_module_dir%": ""},
  "targets": [{
    "target_name": "icv_cp949",
    "sources": ["src/addon.cpp", "src/pair_module.cpp", "src/conversion.cpp", "src/decode_pieces.cpp", "src/utf16.cpp"],
    "include_dirs": ["<!(node -p \"require('node-addon-api').include_dir\")", "<(icv_include_dir)"],
    "defines": ["NAPI_VERSION=8", "NAPI_CPP_EXCEPTIONS", "ICV_MODULE_DIR=\"<(icv_module_dir)\""],
    "cflags_cc!": ["-fno-exceptions", "-std=gnu++17"],
    "cflags_cc": ["-std=c++20", "-fexceptions", "-Wall", "-Wextra", "-Werror"],
    "libraries": ["-ldl"]
  }]
}
