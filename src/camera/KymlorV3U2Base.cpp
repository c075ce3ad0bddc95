// The camera core's lifecycle and identification: controller, device table,
// opening, start-up and closing of a camera.
#include "camera/KymlorV3U2Base.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "camera/ProductTable.h"
#include "camera/ReadyWait.h"
#include "sensors/SensorFactory.h"

using namespace camera;

// clock_ is a reference, so the clock passed in must outlive this object.
CKymlorV3U2Base::CKymlorV3U2Base(sensors::SensorClock& clock) : clock_(clock) {}

CKymlorV3U2Base::~CKymlorV3U2Base()
{
    // The qualified call runs this class's CloseCamera, not an override.
    CKymlorV3U2Base::CloseCamera();
}

CKymlorUSB3T2SimpleSdk::~CKymlorUSB3T2SimpleSdk()
{
    // Stop the capture thread while the whole object still stands.
    CKymlorV3U2Base::CloseCamera();
}

int32_t CKymlorV3U2Base::CreateController(const platform::Guid* guid)
{
    // Closing first stops capture and drops the sensor driver, which borrows the old controller.
    CloseCamera();
    try {
        controller_ = std::make_unique<CBexCy3Cam>(guid);
    } catch (...) {
        controller_.reset();
        return 0;
    }
    return 1;
}

int32_t CKymlorV3U2Base::FirmwareVersion() const
{
    // The firmware version is bytes 24 and 25 of the device info, little-endian: 0x01 then 0x11
    // gives 0x1101. The device info is all zero until InitializeCamera reads it, so the version is
    // then 0.
    return deviceInfo_[24] | (deviceInfo_[25] << 8);
}

bool CKymlorV3U2Base::StartUp31E0()
{
    uint8_t version = 0;
    uint8_t second = 0;
    // A firmware version below 0x1101, or a failed register read, means no start-up wait is
    // needed, and the result is success.
    if (FirmwareVersion() < 0x1101 || !controller_->ReadFpgaRegister(0x10, &version) ||
        !controller_->ReadFpgaRegister(0x13, &second))
        return true;
    // The wait applies only when register 0x13 reads 0 and register 0x10 reads at least 26, or
    // when 0x13 reads 16 and 0x10 reads at least 27.
    const bool applies = (second == 0 && version >= 26) || (second == 16 && version >= 27);
    if (!applies)
        return true;
    CBexCy3Cam* controller = controller_.get();
    return waitForReadyStatus(
        [controller] {
            uint8_t status = 0;
            return controller->ReadReadyStatus(&status) && status == 1;
        },
        [controller] {
            const bool ok = controller->WriteFpgaRegister(0x81, 1);
            char text[64];
            std::snprintf(text, sizeof text, "FPGA reg0x81=0x1: %s", ok ? "succeed." : "failed.");
            platform::debugOutput(text);
        },
        clock_);
}

void CKymlorV3U2Base::StartUp32C0()
{
    uint8_t second = 0;
    const bool newFirmware = FirmwareVersion() >= 0x1101;
    // Older firmware goes ahead only when register 0x13 can be read and is at least 9. That
    // register is read only on older firmware.
    if (!newFirmware && !(controller_->ReadFpgaRegister(0x13, &second) && second >= 9))
        return;
    // The camera is polled up to 40 times, 500 ms apart on clock_, for about 20 s in all.
    for (int poll = 0; poll < 40; ++poll) {
        uint8_t status = 0;
        if (controller_->ReadReadyStatus(&status) && status == 1) {
            sensor_->WriteRegister(0, 4);
            return;
        }
        clock_.sleepMs(500);
    }
    // This is reached only when the camera never reported ready during the polling.
    sensor_->EnableOutput();
}

int32_t CKymlorV3U2Base::InitializeCamera()
{
    // The device info is read before the product switch, because FirmwareVersion in StartUp31E0
    // and StartUp32C0 depends on it.
    if (!controller_ || !controller_->AllocateBounceBuffer())
        return 0;
    controller_->ReadDeviceInfo(deviceInfo_);
    // The sensor driver is made by OpenCamera; without it, initialisation fails.
    if (!sensor_)
        return 0;
    if (NoFpga())
        sensor_->SetTriggerState(CSensorBase::kStartTriggerState);

    switch (productId_) {
    case 0x3140:
        WriteFpga(0x38, 0);
        WriteFpga(0x3E, 3);
        WriteFpga(0x38, 1);
        break;
    case 0x3180:
        if (!sensor_->IsCameraReady())
            sensor_->PrepareSerialLink();
        break;
    case product::k31E0:
        // Only the 31E0 start-up can fail initialisation; the 32C0 start-up always falls through
        // to the readiness check.
        if (!StartUp31E0())
            return 0;
        break;
    case product::k32C0:
        StartUp32C0();
        break;
    default:
        break;
    }

    // Every product must report ready here, after any start-up step, before the sensor driver's
    // Initialize result is returned.
    if (!sensor_->IsCameraReady())
        return 0;
    return sensor_->Initialize();
}

int32_t CKymlorV3U2Base::CloseCamera()
{
    // Capture stops before anything else, because the capture thread uses the sensor and the
    // controller that are released below.
    StopCapture();

    if (sensor_ && controller_ &&
        (productId_ == product::k3090 || productId_ == product::k30B0 || productId_ == product::k30C0)) {
        sensor_->WriteRegister(0, 3);
        sensor_->WriteRegister(0x8000, 3);
        controller_->WriteFpgaRegister(0x25, 0);
        for (uint8_t reg : {0x24, 0x1F, 0x23, 0x22, 0x20, 0x21, 0xE0}) {
            // Each FPGA register write in this shutdown sequence is preceded by a 1 ms pause.
            clock_.sleepMs(1);
            controller_->WriteFpgaRegister(reg, 0);
        }
    }

    // The sensor driver borrows the controller: it goes first.
    sensor_.reset();
    if (controller_) {
        controller_->CloseStreamHandle();
        controller_.reset();
    }

    std::memset(deviceInfo_, 0, sizeof deviceInfo_);
    captureMode_.store(kModeContinuous);
    workBuffer_.reset();
    workCapacity_ = 0;
    ring_.release();
    frameSize_ = 0;
    // reconfigure_ is left true, so the next camera opened starts from a full reconfiguration.
    reconfigure_.store(true);
    threadEnd_.reset();
    errorFlag_.store(false);
    return 1;
}

int32_t CKymlorV3U2Base::GetDeviceInfo(uint8_t* info64)
{
    if (!controller_ || !info64)
        return 0;
    return controller_->ReadDeviceInfo(info64) ? 1 : 0;
}

int32_t CKymlorV3U2Base::GetSensorInfo(SensorInfo* info)
{
    if (!sensor_ || !info)
        return 0;
    return sensor_->GetSensorInfo(info);
}

int32_t CKymlorV3U2Base::GetDeviceInfo2(uint8_t* info64)
{
    if (!controller_ || !info64)
        return 0;
    return controller_->ReadDeviceInfo2(info64) ? 1 : 0;
}

int32_t CKymlorV3U2Base::SelectCamera(int32_t number)
{
    StopCapture();
    // OpenCamera returns 0 on failure, so any non-zero result counts as success here.
    return OpenCamera(number) ? 0 : -1;
}

int32_t CKymlorV3U2Base::OpenCamera(int32_t number)
{
    // productId_ stays -1 until SetProductId is called, so no camera can be opened before that.
    if (!controller_ || productId_ == -1)
        return 0;
    if (controller_->EnumerateDevices() < 1 || !IsCameraPresent(number))
        return 0;

    int32_t index = -1;
    // The table index is found by matching both the instance number and the product.
    for (int32_t i = 0; i < kMaxCameras; ++i) {
        const DeviceTableEntry entry = controller_->GetDeviceEntry(i);
        if (entry.instanceNumber == number && entry.productId == productId_) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return 0;

    // The capture thread uses the stream handle and the sensor that are about
    // to be replaced.
    if (IsCapturing() || captureThread_.running())
        StopCapture();
    if (!controller_->SelectDevice(index))
        return 0;

    // The old driver is destroyed before the new one is created for the selected device.
    sensor_.reset();
    sensor_ = sensors::CreateSensor(static_cast<uint16_t>(productId_), controller_.get());
    if (!sensor_)
        return 0;
    // The camera number is kept even when InitializeCamera then fails.
    cameraNumber_ = number;
    reconfigure_.store(true);
    return InitializeCamera();
}

int32_t CKymlorV3U2Base::Reserved9()
{
    return 0;
}

int32_t CKymlorV3U2Base::IsCameraPresent(int32_t number)
{
    if (productId_ == -1 || !controller_)
        return 0;
    // This reads the device table as it stands and does not enumerate devices first.
    for (int32_t i = 0; i < kMaxCameras; ++i) {
        const DeviceTableEntry entry = controller_->GetDeviceEntry(i);
        if (entry.productId == productId_ && entry.instanceNumber == number && controller_->IsDeviceAvailable(i))
            return 1;
    }
    return 0;
}

int32_t CKymlorV3U2Base::CountCameras(int32_t productId)
{
    if (!controller_)
        return 0;
    const int32_t entries = controller_->EnumerateDevices();
    // With productId 0, every table entry is counted, available or not.
    if (productId == 0)
        return entries;
    int32_t count = 0;
    // The loop stays within both the enumerated count and kMaxCameras.
    for (int32_t i = 0; i < entries && i < kMaxCameras; ++i) {
        if (controller_->GetDeviceEntry(i).productId == productId && controller_->IsDeviceAvailable(i))
            ++count;
    }
    return count;
}

int32_t CKymlorV3U2Base::GetDeviceName(int32_t index, char* text, uint32_t size)
{
    if (!controller_ || !text || size == 0)
        return 0;
    std::string name;
    // The name must leave room for its terminator: a 5-character name needs size at least 6. When
    // it does not fit, text is left unchanged.
    if (!controller_->GetDeviceName(index, name) || name.size() >= size)
        return 0;
    std::memcpy(text, name.c_str(), name.size() + 1);
    return 1;
}

int32_t CKymlorV3U2Base::SetProductId(int32_t productId)
{
    productId_ = productId;
    return 1;
}

int32_t CKymlorV3U2Base::GetProductId()
{
    return productId_;
}

int32_t CKymlorV3U2Base::GetVendorIdAt(int32_t index)
{
    if (!controller_ || index < 0 || index >= kMaxCameras)
        return 0;
    return controller_->GetDeviceEntry(index).vendorId;
}

int32_t CKymlorV3U2Base::GetProductIdAt(int32_t index)
{
    if (!controller_ || index < 0 || index >= kMaxCameras)
        return 0;
    return controller_->GetDeviceEntry(index).productId;
}

int32_t CKymlorV3U2Base::GetInstanceNumberAt(int32_t index)
{
    // An index outside the table gives -1 here, where the other lookups give 0.
    if (!controller_ || index < 0 || index >= kMaxCameras)
        return -1;
    return controller_->GetDeviceEntry(index).instanceNumber;
}

int32_t CKymlorV3U2Base::HasNoFpga()
{
    return NoFpga() ? 1 : 0;
}

bool CKymlorV3U2Base::NoFpga() const
{
    return hasFlag(productId_, kNoFpga);
}

int32_t CKymlorV3U2Base::GetCameraNumber()
{
    return cameraNumber_;
}

int32_t CKymlorV3U2Base::GetMaxCameras()
{
    return kMaxCameras;
}

int32_t CKymlorV3U2Base::Reserved32()
{
    return -1;
}

int32_t CKymlorV3U2Base::Reserved37()
{
    return 0;
}
