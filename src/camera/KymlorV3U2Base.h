// CKymlorV3U2Base: the camera as a device. One object per open instance; it
// owns the camera controller and the sensor driver, opens and starts the
// camera, runs the capture thread that fills the frame ring, and passes the
// camera's parameters to the sensor driver.
//
// Results: 0 on failure, non-zero on success, unless an operation says
// otherwise; nothing throws. Lifecycle and parameter operations are called
// from the instance's threads, which serialise them; the capture thread runs
// beside them and meets them only in the frame ring, the frame event and the
// atomic flags below.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "camera/FrameRateCounter.h"
#include "camera/FrameRing.h"
#include "platform/sync.h"
#include "sensors/SensorBase.h"
#include "sensors/SensorClock.h"
#include "usb/BexCy3Cam.h"

class CKymlorV3U2Base {
public:
    // Capture modes of StartCapture and SetCaptureMode.
    static constexpr int32_t kModeContinuous = 0;
    static constexpr int32_t kModeSingle = 1;
    static constexpr int32_t kModeTriggered = 2;
    static constexpr int32_t kModeHeaderOnly = 3;

    // Results of WaitFrame.
    static constexpr int32_t kWaitStopped = 1; // the engine gave up
    static constexpr int32_t kWaitNoFrame = 2;
    static constexpr int32_t kWaitNewFrame = 3;

    static constexpr int32_t kMaxCameras = 32;
    static constexpr uint32_t kDefaultTransferTimeoutMs = 5000;
    static constexpr uint16_t kOptionByteAddress = 0x1080;

    // The clock paces the start-up waits; tests give one that does not sleep.
    explicit CKymlorV3U2Base(sensors::SensorClock& clock = sensors::SensorClock::system());
    CKymlorV3U2Base(const CKymlorV3U2Base&) = delete;
    CKymlorV3U2Base& operator=(const CKymlorV3U2Base&) = delete;

    // --- virtual operations, in their fixed slot order ---------------------
    virtual ~CKymlorV3U2Base();                                              // 0
    // Closes the camera and makes a new controller (null: default interface).
    virtual int32_t CreateController(const platform::Guid* guid);                 // 1
    virtual int32_t InitializeCamera();                                      // 2
    virtual int32_t CloseCamera();                                           // 3
    virtual int32_t GetDeviceInfo(uint8_t* info64);                          // 4
    virtual int32_t GetSensorInfo(SensorInfo* info);                         // 5
    virtual int32_t GetDeviceInfo2(uint8_t* info64);                         // 6
    // StopCapture, then OpenCamera: 0 on success, -1 on failure.
    virtual int32_t SelectCamera(int32_t number);                            // 7
    virtual int32_t OpenCamera(int32_t number);                              // 8
    virtual int32_t Reserved9();                                             // 9
    virtual int32_t IsCameraPresent(int32_t number);                         // 10
    // productId 0: entries in the device table; else present cameras of it.
    virtual int32_t CountCameras(int32_t productId);                         // 11
    virtual int32_t GetDeviceName(int32_t index, char* text, uint32_t size); // 12
    virtual int32_t SetProductId(int32_t productId);                         // 13
    virtual int32_t GetProductId();                                          // 14
    virtual int32_t GetVendorIdAt(int32_t index);                            // 15
    virtual int32_t GetProductIdAt(int32_t index);                           // 16
    virtual int32_t GetInstanceNumberAt(int32_t index);                      // 17
    virtual int32_t HasNoFpga();                                             // 18
    virtual int32_t GetCameraNumber();                                       // 19
    virtual int32_t StartCapture(int32_t mode);                              // 20
    virtual int32_t StopCapture();                                           // 21
    // Copies a stored frame (slot 0 when firstSlot, else the newest) into
    // buffer; refused when buffer is null or length below the frame size.
    virtual int32_t CopyFrame(void* buffer, uint32_t length, int32_t firstSlot, int32_t orientation); // 22
    virtual int32_t SetCaptureMode(int32_t mode);                            // 23
    virtual int32_t StopStream();                                            // 24
    virtual int32_t RunCapture();                                            // 25
    virtual int32_t RunCaptureNoFpga();                                      // 26
    virtual int32_t RunCaptureByCommand();                                   // 27
    virtual int32_t PrepareFrameBuffers();                                   // 28
    virtual int32_t GetMaxCameras();                                         // 29
    virtual int32_t SyncFrameCounter();                                      // 30
    // One frame into ring slot 0 without a capture thread: 0 when done (see
    // ErrorFlag), 2 without controller or buffers.
    virtual int32_t CaptureOneFrame();                                       // 31
    virtual int32_t Reserved32();                                            // 32
    // Copies ring slot 0: 1 copied, 0 refused, -2 for a null buffer.
    virtual int32_t GetSingleFrame(void* buffer, uint32_t length, int32_t orientation); // 33
    virtual int32_t SetTransferTimeout(uint32_t ms);                         // 34
    // 1: capture gave up; 2: no new frame within ms (or released by
    // StopCapture); 3: a frame arrived since the last GetNextFrame.
    virtual int32_t WaitFrame(uint32_t ms);                                  // 35
    // Copies the newest frame and marks it read: 1 copied, 0 refused.
    virtual int32_t GetNextFrame(void* buffer, uint32_t length, int32_t orientation); // 36
    virtual int32_t Reserved37();                                            // 37
    virtual int32_t SetSampleWidth(int32_t mode);                            // 38
    virtual int32_t SetClockMode(int32_t mode);                              // 39
    virtual int32_t GetClockMode(int32_t* mode);                             // 40
    virtual int32_t SetCaptureWindow(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mode); // 41
    virtual int32_t GetCaptureWindow(int32_t* x, int32_t* y, int32_t* width, int32_t* height, int32_t* mode); // 42
    virtual int32_t SetHorizontalFlip(int32_t on);                           // 43
    virtual int32_t SetVerticalFlip(int32_t on);                             // 44
    virtual int32_t GetHorizontalFlip();                                     // 45
    virtual int32_t GetVerticalFlip();                                       // 46
    virtual int32_t GetVerticalFlipDefault();                                // 47
    virtual int32_t GetHorizontalFlipDefault();                              // 48
    virtual int32_t IsVerticalFlipSupported();                               // 49
    virtual int32_t IsHorizontalFlipSupported();                             // 50
    virtual int32_t SetTriggerMode(int32_t mode, int32_t force);             // 51
    virtual int32_t GetTriggerMode(uint32_t* on);                            // 52
    virtual int32_t WriteEeprom(uint16_t address, uint8_t value);            // 53
    virtual int32_t ReadEeprom(uint16_t address, uint8_t* value);            // 54
    virtual int32_t CanWindowH();                                            // 55
    virtual int32_t CanWindowV();                                            // 56
    virtual int32_t GetFullWidth();                                          // 57
    virtual int32_t GetFullHeight();                                         // 58
    virtual int32_t GetDefaultWidth();                                       // 59
    virtual int32_t GetDefaultHeight();                                      // 60
    virtual int32_t GetDefaultX();                                           // 61
    virtual int32_t GetDefaultY();                                           // 62
    virtual int32_t SetGain(int32_t value);                                  // 63
    virtual int32_t GetGain();                                               // 64
    virtual int32_t GetGainMin();                                            // 65
    virtual int32_t GetGainMax();                                            // 66
    virtual int32_t GetGainDefault();                                        // 67
    virtual int32_t SetExposureTime(int32_t tenthsMs);                       // 68
    virtual int32_t GetExposureTime();                                       // 69
    virtual int32_t GetExposureTimeMin();                                    // 70
    virtual int32_t GetExposureTimeMax();                                    // 71
    virtual int32_t GetExposureTimeDefault();                                // 72
    virtual int32_t SetExposure(uint32_t lines);                             // 73
    virtual uint32_t GetExposure();                                          // 74
    virtual uint32_t GetExposureMin();                                       // 75
    virtual uint32_t GetExposureMax();                                       // 76
    virtual uint32_t GetExposureDefault();                                   // 77
    virtual int32_t IsRealExposureSupported();                               // 78
    virtual int32_t SetRealExposure(double seconds);                         // 79
    virtual int32_t GetRealExposure(double* seconds);                        // 80
    virtual int32_t GetRealExposureMin(double* seconds);                     // 81
    virtual int32_t GetRealExposureMax(double* seconds);                     // 82
    virtual int32_t GetRealExposureDefault(double* seconds);                 // 83
    virtual int32_t SetChannelGain(int32_t channel, int32_t value);          // 84
    virtual int32_t GetChannelGain(int32_t channel);                         // 85
    virtual int32_t GetChannelGainMin(int32_t channel);                      // 86
    virtual int32_t GetChannelGainMax(int32_t channel);                      // 87
    virtual int32_t GetChannelGainDefault(int32_t channel);                  // 88
    virtual int32_t SetChannelOffset(int32_t channel, int32_t value);        // 89
    virtual int32_t GetChannelOffset(int32_t channel);                       // 90
    virtual int32_t GetChannelOffsetMin(int32_t channel);                    // 91
    virtual int32_t GetChannelOffsetMax(int32_t channel);                    // 92
    virtual int32_t GetChannelOffsetDefault(int32_t channel);                // 93
    virtual int32_t SetRedGain(int32_t value);                               // 94
    virtual int32_t GetRedGain();                                            // 95
    virtual int32_t SetGreen1Gain(int32_t value);                            // 96
    virtual int32_t GetGreen1Gain();                                         // 97
    virtual int32_t SetGreen2Gain(int32_t value);                            // 98
    virtual int32_t GetGreen2Gain();                                         // 99
    virtual int32_t SetBlueGain(int32_t value);                              // 100
    virtual int32_t GetBlueGain();                                           // 101
    virtual int32_t GetColorGainMin();                                       // 102
    virtual int32_t GetColorGainMax();                                       // 103
    virtual int32_t GetColorGainDefault();                                   // 104
    virtual int32_t IsBlackLevelSupported();                                 // 105
    virtual int32_t SetBlackLevel(int32_t value);                            // 106
    virtual int32_t GetBlackLevel();                                         // 107
    virtual int32_t GetBlackLevelMin();                                      // 108
    virtual int32_t GetBlackLevelMax();                                      // 109
    virtual int32_t GetBlackLevelDefault();                                  // 110
    virtual int32_t WriteRegister(uint32_t address, uint32_t value);         // 111
    // The value read; *ok = 1 on success (left alone on failure).
    virtual uint32_t ReadRegister(uint32_t address, int32_t* ok);            // 112
    virtual int32_t WriteFpga(uint32_t address, uint32_t value);             // 113
    // The value read; *ok = 1 on success, 0 on failure.
    virtual uint32_t ReadFpga(uint32_t address, int32_t* ok);                // 114
    virtual int32_t Reserved115();                                           // 115
    virtual int32_t Reserved116();                                           // 116
    virtual int32_t RestartSensor();                                         // 117
    virtual int32_t ResetAuxDevice();                                        // 118
    // Only index 0 has a target; other indexes are refused.
    virtual int32_t SetFrameRateAt(int32_t index, int32_t mode, int32_t* rate); // 119
    virtual int32_t IsModeSwitchSupported();                                 // 120
    virtual int32_t SetModeSwitch(uint32_t on);                              // 121
    virtual uint32_t GetModeSwitch();                                        // 122
    virtual int32_t SetEepromOption(uint8_t value);                          // 123
    virtual int32_t GetEepromOption(uint8_t* value);                         // 124
    virtual int32_t IsInternalCorrectionSupported();                         // 125
    virtual int32_t GetInternalCorrection();                                 // 126
    virtual int32_t SetInternalCorrection(int32_t on);                       // 127
    virtual int32_t IsCorrectionValueSupported();                            // 128
    virtual int32_t SetCorrectionValue(uint16_t value);                      // 129
    virtual int32_t GetCorrectionValue(uint16_t* value);                     // 130
    virtual int32_t GetCorrectionValueMin();                                 // 131
    virtual int32_t GetCorrectionValueMax();                                 // 132
    virtual int32_t SerialReadLine(char* buffer, int32_t length);            // 133
    virtual int32_t SerialWrite(const char* text, int32_t length);           // 134
    virtual int32_t IsCoolerSupported();                                     // 135
    virtual int32_t GetCooler(int32_t* on);                                  // 136
    virtual int32_t SetCooler(int32_t on);                                   // 137
    virtual int32_t IsTemperatureSupported();                                // 138
    virtual int32_t GetTemperature(double* celsius);                         // 139
    virtual int32_t IsAuxSwitchSupported();                                  // 140
    virtual int32_t GetAuxSwitch(int32_t* on);                               // 141
    virtual int32_t SetAuxSwitch(int32_t on);                                // 142
    virtual int32_t IsSensorModeSupported();                                 // 143
    virtual int32_t GetSensorMode(int32_t* mode);                            // 144
    virtual int32_t SetSensorMode(int32_t mode);                             // 145
    virtual int32_t IsCoolerTargetSupported();                               // 146
    virtual int32_t Reserved147();                                           // 147
    virtual int32_t Reserved148();                                           // 148
    virtual int32_t GetCoolerTarget(int32_t* celsius);                       // 149
    virtual int32_t SetCoolerTarget(int32_t celsius);                        // 150
    virtual int32_t HasHardwareInfo(int32_t useGiven, uint32_t serial);      // 151
    virtual int32_t GetHardwareInfo(uint32_t* serial, uint16_t* revision, uint8_t* byte1, uint8_t* byte2); // 152
    virtual int32_t SetOptionWord(uint64_t value);                           // 153
    virtual int32_t ResetSensorChip();                                       // 154
    virtual int32_t IsChipResetSupported();                                  // 155
    virtual int32_t IsDualRangeSupported();                                  // 156
    virtual int32_t DetectDualRange(int32_t* on);                            // 157
    virtual int32_t SetDualRange(int32_t on);                                // 158
    virtual int32_t IsGainStepSupported();                                   // 159
    virtual int32_t GetGainStepMin();                                        // 160
    virtual int32_t GetGainStepMax();                                        // 161
    virtual int32_t GetGainStepDefault();                                    // 162
    virtual int32_t ReadGainStep();                                          // 163
    virtual int32_t SetGainStep(int32_t index);                              // 164
    virtual int32_t GetGainStepLabel(int32_t index, char* text, uint32_t size); // 165
    virtual int32_t IsModeLockSupported();                                   // 166
    virtual int32_t SetModeLock(uint32_t on);                                // 167
    virtual uint32_t GetModeLock();                                          // 168
    virtual int32_t Supports8BitModes();                                     // 169
    virtual int32_t SupportsWideModes(int32_t argument);                     // 170
    virtual int32_t IsColorSensor(int32_t argument);                         // 171

    // --- state for the instance, statistics and tests (not virtual) --------
    float FramesPerSecond() const { return framesPerSecond_.load(std::memory_order_relaxed); }
    double TransferRate() const { return transferRate_.load(std::memory_order_relaxed); }
    uint32_t LastFrameNumber() const { return lastFrameNumber_.load(std::memory_order_relaxed); }
    uint32_t TransferTimeout() const { return transferTimeout_.load(std::memory_order_relaxed); }
    uint32_t SampleWidth() const { return sampleWidth_; }
    int32_t CaptureMode() const { return captureMode_.load(std::memory_order_relaxed); }
    bool ErrorFlag() const { return errorFlag_.load(std::memory_order_acquire); }
    bool IsCapturing() const { return running_.load(std::memory_order_acquire); }
    bool ReconfigurePending() const { return reconfigure_.load(std::memory_order_acquire); }
    uint32_t FrameSize() const { return frameSize_; }
    uint32_t BufferCapacity() const { return workCapacity_; }
    int32_t RingWriteIndex() const { return ring_.writeIndex(); }
    int32_t RingReadMarker() const { return ring_.readMarker(); }
    uint64_t FramesStored() const { return ring_.storedCount(); }
    // GetNextFrame without the copy: pins the newest frame in the ring (it is
    // not rewritten while pinned) and gives the plan that GetNextFrame would
    // copy it with, so that the reader makes its one copy straight from the
    // ring. An empty pin when there is no frame.
    camera::FramePin PinNextFrame(int32_t orientation, camera::CopyPlan* plan);
    // Ends a WaitFrame in progress on another thread at once (it answers
    // kWaitNoFrame), so that a stop need not wait out a single frame that
    // never comes. Touches only the frame event.
    void InterruptWait()
    {
        if (frameEventOpen_.load(std::memory_order_acquire))
            frameEvent_.set();
    }
    CBexCy3Cam* Controller() const { return controller_.get(); }
    CSensorBase* Sensor() const { return sensor_.get(); }

protected:
    // Waits up to ms for the current capture thread to end (the start-up of
    // triggered capture on some models waits for a header-only pass).
    bool WaitThreadEnd(uint32_t ms);

private:
    void CaptureThreadBody();
    // The common start and end of the capture loops.
    bool BeginLoop(FrameDescriptor& descriptor);
    void EndLoop();
    // Stores the work buffer's frame in the ring and signals it; true when
    // the frames-per-second counter reported.
    bool StoreFrame(FrameDescriptor& descriptor);
    // Restarts the stream after a failed read (RunCapture, RunCaptureByCommand).
    void RestartAfterFailure(bool byCommand);
    // After a failed read: closes the stream handle (and stops the stream when
    // reading by command), counts the failure, then either ends the loop with
    // the error flag set (true) or restarts the stream (false).
    bool EndAfterFailedRead(int32_t& failures, int32_t giveUp, bool fatal, bool byCommand);
    // Keeps the number of the frame about to be read (triggered mode keeps the
    // counter's own); true when the loop ends here, in header-only mode.
    bool KeepFrameNumber(int32_t mode, uint32_t frameNumber);
    void ApplyPendingExposure();
    bool WaitForFrameCounter(); // triggered mode: true when FPGA register 8 moved on
    // Stops the capture thread and waits for it (the stop of StopCapture
    // without its stream and event work).
    void JoinCaptureThread();
    bool StartCaptureThread();
    bool ProgramFrameGeometry();
    bool WriteFpgaWord(uint8_t lowRegister, uint32_t value);
    camera::CopyPlan PlanCopy(int32_t orientation);
    int32_t FirmwareVersion() const;
    bool NoFpga() const;
    void OpenFrameEvent();
    bool StartUp31E0();
    void StartUp32C0();
    int32_t SetSampleWidthGeneric(int32_t mode);
    int32_t RebuildForSampleWidth(int32_t mode);

    sensors::SensorClock& clock_;
    std::unique_ptr<CBexCy3Cam> controller_;
    uint8_t deviceInfo_[64] = {};
    std::unique_ptr<uint8_t[]> workBuffer_;
    uint32_t workCapacity_ = 0;
    std::atomic<int32_t> captureMode_{0};
    int32_t productId_ = -1;
    uint32_t sampleWidth_ = 0;
    uint32_t triggerMode_ = 0xFFFFFFFFu;
    camera::FrameRing ring_;
    uint32_t frameSize_ = 0;
    std::atomic<bool> errorFlag_{false};
    // The frame event lives as long as the core; "open" says whether a
    // capture session owns it (WaitFrame does not wait on a closed one).
    platform::Event frameEvent_{false, false};
    std::atomic<bool> frameEventOpen_{false};
    std::atomic<float> framesPerSecond_{0.0f};
    std::atomic<double> transferRate_{0.0};
    std::atomic<bool> reconfigure_{true};
    std::unique_ptr<CSensorBase> sensor_;
    std::atomic<uint32_t> lastFrameNumber_{0};
    int32_t cameraNumber_ = 0;
    std::atomic<uint32_t> transferTimeout_{kDefaultTransferTimeoutMs};
    std::atomic<bool> pendingExposureFlag_{false};
    std::atomic<uint32_t> pendingExposure_{0};
    // Held around every use of the sensor's exposure (its stored units and
    // the FPGA bytes that carry it), which the capture thread of product
    // 0x3200 changes between frames while callers read and write it. The
    // capture thread only tries it, so it never waits for a caller: a
    // handed-over exposure then waits for the next frame instead. Taken
    // after the instance's frame and mask locks, and nothing is taken under
    // it but the sensor's and controller's own locks.
    platform::CriticalSection exposureLock_;
    platform::Thread captureThread_;
    std::atomic<bool> running_{false};
    // One per core: signalled by this core's capture thread when it ends.
    platform::Event threadEnd_{false, false};
    camera::FrameRateCounter frameRate_;
};

// The class the instance creates.
class CKymlorUSB3T2SimpleSdk : public CKymlorV3U2Base {
public:
    using CKymlorV3U2Base::CKymlorV3U2Base;
    ~CKymlorUSB3T2SimpleSdk() override;
};
