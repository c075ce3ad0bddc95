// Placeholder until the public header lands; replaced by the library exports.
extern "C" __attribute__((visibility("default"))) int Kymlor_GetDllVersion() { return 0x020F0521; }
