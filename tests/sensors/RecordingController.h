// Test doubles for sensor drivers: a controller that keeps a 256-byte FPGA
// register file, logs every exchange, replays scripted read values and
// injects failures; and a clock whose time moves only when a driver sleeps.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "sensors/SensorClock.h"
#include "usb/ControllerBase.h"

namespace sensors_test {

class FakeClock final : public sensors::SensorClock {
public:
    uint32_t nowMs() override { return now; }
    void sleepMs(uint32_t ms) override
    {
        now += ms;
        slept += ms;
    }
    uint32_t now = 1000;
    uint64_t slept = 0;
};

struct Exchange {
    enum Kind { FpgaWrite, FpgaRead, I2cWrite, I2cRead };
    Kind kind;
    uint8_t address; // FPGA register or bus address
    uint8_t value;   // FPGA value written or read
    std::vector<uint8_t> data;
    bool ok;
};

class RecordingController final : public CControllerBase {
public:
    // The register file: writes land here, reads answer from here unless a
    // script for the register is pending.
    std::array<uint8_t, 256> regs{};
    // Values replayed, in order, by the next reads of a register.
    std::map<uint8_t, std::deque<uint8_t>> script;
    // Registers whose reads or writes fail.
    std::set<uint8_t> failReads;
    std::set<uint8_t> failWrites;
    // Writes of one value to a register that fail ({reg, value}).
    std::set<std::pair<uint8_t, uint8_t>> failWriteValues;
    // Called after each successful FPGA write, to emulate the camera.
    std::function<void(RecordingController&, uint8_t reg, uint8_t value)> onWrite;

    // Replies of I2C reads per bus address, in order; an empty optional fails
    // the read. With no reply queued a read fails.
    std::map<uint8_t, std::deque<std::vector<uint8_t>>> i2cReplies;
    std::set<uint8_t> failI2cWrites;
    // Time an I2C read costs on the clock (a failed read waits its time-out).
    FakeClock* clock = nullptr;
    uint32_t i2cReadCostMs = 0;

    std::vector<Exchange> log;

    bool WriteFpgaRegister(uint8_t reg, uint8_t value) override
    {
        const bool ok = failWrites.count(reg) == 0 && failWriteValues.count({reg, value}) == 0;
        log.push_back({Exchange::FpgaWrite, reg, value, {}, ok});
        if (!ok)
            return false;
        regs[reg] = value;
        if (onWrite)
            onWrite(*this, reg, value);
        return true;
    }

    bool ReadFpgaRegister(uint8_t reg, uint8_t* value) override
    {
        if (failReads.count(reg) != 0) {
            log.push_back({Exchange::FpgaRead, reg, 0, {}, false});
            return false;
        }
        uint8_t answer = regs[reg];
        auto it = script.find(reg);
        if (it != script.end() && !it->second.empty()) {
            answer = it->second.front();
            it->second.pop_front();
        }
        log.push_back({Exchange::FpgaRead, reg, answer, {}, true});
        *value = answer;
        return true;
    }

    bool ReadFpgaVersion(uint16_t* version) override
    {
        uint8_t low = 0;
        uint8_t high = 0;
        ReadFpgaRegister(0x10, &low);
        ReadFpgaRegister(0x11, &high);
        *version = static_cast<uint16_t>(high << 8 | low);
        return true;
    }

    bool I2cWrite(uint8_t address, const uint8_t* data, uint32_t length, uint32_t = 3000) override
    {
        const bool ok = failI2cWrites.count(address) == 0;
        log.push_back({Exchange::I2cWrite, address, 0, std::vector<uint8_t>(data, data + length), ok});
        return ok;
    }

    bool I2cRead(uint8_t address, uint8_t* data, uint32_t length, uint32_t = 3000) override
    {
        if (clock != nullptr)
            clock->now += i2cReadCostMs;
        auto it = i2cReplies.find(address);
        if (it == i2cReplies.end() || it->second.empty() || it->second.front().size() < length) {
            if (it != i2cReplies.end() && !it->second.empty())
                it->second.pop_front();
            log.push_back({Exchange::I2cRead, address, 0, {}, false});
            return false;
        }
        std::vector<uint8_t> reply = it->second.front();
        it->second.pop_front();
        std::copy(reply.begin(), reply.begin() + length, data);
        log.push_back({Exchange::I2cRead, address, 0, reply, true});
        return true;
    }

    // Successful FPGA writes in order, as {register, value}.
    std::vector<std::pair<uint8_t, uint8_t>> writes() const
    {
        std::vector<std::pair<uint8_t, uint8_t>> out;
        for (const Exchange& e : log) {
            if (e.kind == Exchange::FpgaWrite && e.ok)
                out.emplace_back(e.address, e.value);
        }
        return out;
    }

    // Values written to one register, in order.
    std::vector<uint8_t> writesTo(uint8_t reg) const
    {
        std::vector<uint8_t> out;
        for (const Exchange& e : log) {
            if (e.kind == Exchange::FpgaWrite && e.ok && e.address == reg)
                out.push_back(e.value);
        }
        return out;
    }

    size_t count(Exchange::Kind kind, uint8_t address) const
    {
        size_t n = 0;
        for (const Exchange& e : log)
            n += e.kind == kind && e.address == address;
        return n;
    }
};

} // namespace sensors_test
