'use strict';
// The compiled addon, where node-gyp puts it.
module.exports = require('../build/Release/icv_cp949.node');
