// Register access exports. The 8-bit forms pass the low 8 bits of the address
// and the low 16 bits of the value on; the Ex forms pass them whole.
#include "api/call_frame.h"

namespace {

// Keeps the low byte, so 0x1A5 and 0xA5 are passed on as the same address.
uint8_t low8(int value)
{
    return static_cast<uint8_t>(value & 0xFF);
}

// Keeps the low 16 bits: 0x12345 becomes 0x2345, and -1 becomes 0xFFFF.
uint16_t low16(int value)
{
    return static_cast<uint16_t>(value & 0xFFFF);
}

} // namespace

// The FPGA and plain register forms mask in the same way and differ only in the instance method
// they reach.
int KYMLOR_CALL Kymlor_Fpga_ReadRegister(int handle, int address, int* success)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.FpgaReadRegister(low8(address), success); });
}

int KYMLOR_CALL Kymlor_Fpga_WriteRegister(int handle, int address, int value)
{
    return api::callFrame(handle, api::kFail,
                          [&](CKymlor& k) { return k.FpgaWriteRegister(low8(address), low16(value)); });
}

int KYMLOR_CALL Kymlor_ReadRegister(int handle, int address, int* success)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.ReadRegister(low8(address), success); });
}

// The Ex forms skip both masks and hand the full int address and value to the instance.
int KYMLOR_CALL Kymlor_ReadRegisterEx(int handle, int address, int* success)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.ReadRegisterEx(address, success); });
}

int KYMLOR_CALL Kymlor_WriteRegister(int handle, int address, int value)
{
    return api::callFrame(handle, api::kFail,
                          [&](CKymlor& k) { return k.WriteRegister(low8(address), low16(value)); });
}

int KYMLOR_CALL Kymlor_WriteRegisterEx(int handle, int address, int value)
{
    return api::callFrame(handle, api::kFail, [&](CKymlor& k) { return k.WriteRegisterEx(address, value); });
}
