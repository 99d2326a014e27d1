'use strict';
// Builds the addon with node-gyp against the headers of the Node that runs this script (never
// downloaded), with the module directory and the interface header that pkg-config's icv-cp949
// names. Run by `npm install`, and by the CMake build with the build tree's pkg-config file.
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

function fail(message) {
  console.error(`icv-cp949: ${message}`);
  process.exit(1);
}

// Node's headers: include/node under the prefix of the running node (/usr for Debian's nodejs
// with libnode-dev, or any other installation that ships them).
const nodedir = path.resolve(path.dirname(process.execPath), '..');
if (!fs.existsSync(path.join(nodedir, 'include', 'node', 'node_api.h')))
  fail(`no Node headers in ${nodedir}/include/node: install them (Debian: libnode-dev)`);

function pkgConfig(variable) {
  try {
    return execFileSync('pkg-config', [`--variable=${variable}`, 'icv-cp949'], { encoding: 'utf8' }).trim();
  } catch {
    fail('pkg-config finds no icv-cp949: install the modules (cmake --install), or set ' +
         'PKG_CONFIG_PATH to the directory of icv-cp949.pc (a build tree\'s lib/pkgconfig)');
  }
}
const moduleDir = path.resolve(pkgConfig('moduledir'));
const includeDir = path.resolve(pkgConfig('includedir'));

// node-gyp: the one on the PATH, the one npm runs this script with, or the one npm carries.
function nodeGyp() {
  const candidates = [
    process.env.npm_config_node_gyp,
    path.join(nodedir, 'lib', 'node_modules', 'npm', 'node_modules', 'node-gyp', 'bin', 'node-gyp.js'),
    '/usr/share/nodejs/node-gyp/bin/node-gyp.js',
  ];
  for (const c of candidates) if (c && fs.existsSync(c)) return [process.execPath, c];
  if (spawnSync('node-gyp', ['--version']).status === 0) return ['node-gyp'];
  fail('no node-gyp: install npm (which carries it) or node-gyp');
}
const [command, ...prefix] = nodeGyp();
const jobs = process.env.JOBS || '6';
const result = spawnSync(command, [...prefix, 'rebuild', '--loglevel=warn', `--nodedir=${nodedir}`, `--jobs=${jobs}`, '--',
  `-Dicv_module_dir=${moduleDir}`, `-Dicv_include_dir=${includeDir}`],
  { cwd: __dirname, stdio: 'inherit' });
process.exit(result.status ?? 1);
