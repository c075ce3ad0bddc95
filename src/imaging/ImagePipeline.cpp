/*
 * Runs one raw frame through a fixed sequence of corrections and adjustments, writing the outcome
 * either back into the raw image (gray codes) or into a separate colour result. processFrame first
 * checks the borrowed images against the colour-mode code, then runs these steps in order: the
 * defect list, the auto iris, maskSteps, gray handling, the mirror, convertColor, hue/saturation
 * and applyTables. The three lookup tables are cached in the object together with the parameter
 * and maximum sample they were built for. The scratch images and the combined table persist
 * between frames, so one instance must not process two frames at once. Mask data is read only
 * while MaskLockHold holds the caller's lock.
 */
#include "imaging/ImagePipeline.h"

#include <cstring>

#include "imaging/Demosaic.h"
#include "imaging/PixelOps.h"
#include "platform/sync.h"

namespace imaging {

namespace {

// Holds the mask lock, when there is one, for the life of the object.
class MaskLockHold {
public:
    // The lock is taken here and released in the destructor, so the object's scope bounds the
    // lock; a null pointer makes the hold a no-op for callers that give no maskLock.
    explicit MaskLockHold(platform::CriticalSection* lock) : lock_(lock)
    {
        if (lock_ != nullptr)
            lock_->lock();
    }
    ~MaskLockHold()
    {
        if (lock_ != nullptr)
            lock_->unlock();
    }
    // Copying is deleted so that no second object can unlock the same lock again when it is
    // destroyed.
    MaskLockHold(const MaskLockHold&) = delete;
    MaskLockHold& operator=(const MaskLockHold&) = delete;

private:
    platform::CriticalSection* lock_;
};

// A mask counts only when it is present, non-empty and exactly at the frame's depth; for example,
// an 8-bit dark reference is rejected for a 16-bit raw frame.
bool usable(const CDibImage* img, uint16_t bits)
{
    return img != nullptr && !img->empty() && img->bitCount() == bits;
}

bool sameSize(const CDibImage& a, const CDibImage& b)
{
    return a.width() == b.width() && a.height() == b.height();
}

}  // namespace

// The code indexes the table directly, so code 4 gives 48. Anything outside 0..5 gives 0, which
// processFrame rejects as an unknown mode.
int32_t BitsOfColorMode(int32_t code)
{
    static constexpr int32_t kBits[6] = {8, 16, 24, 32, 48, 64};
    return code >= 0 && code < 6 ? kBits[code] : 0;
}

// Searches the six codes in turn; a width such as 12 bits matches none and yields -1.
int32_t ColorModeOfBits(int32_t bits)
{
    for (int32_t code = 0; code < 6; ++code)
        if (BitsOfColorMode(code) == bits)
            return code;
    return -1;
}

bool ColorModeUses16BitRaw(int32_t code)
{
    return code == kColorMono16 || code == kColorRgb48 || code == kColorRgb64;
}

// The table is rebuilt only when gamma or the sample maximum differs from the cached pair. The
// reference is to the member vector, so its contents change when a later call rebuilds it.
const std::vector<uint16_t>& CImagePipeline::gammaTable(int32_t gamma, int32_t maxValue)
{
    if (gamma_.parameter != gamma || gamma_.maxValue != maxValue) {
        BuildGammaTable(gamma, maxValue, gamma_.table);
        gamma_.parameter = gamma;
        gamma_.maxValue = maxValue;
    }
    return gamma_.table;
}

const std::vector<uint16_t>& CImagePipeline::contrastTable(int32_t contrast, int32_t maxValue)
{
    if (contrast_.parameter != contrast || contrast_.maxValue != maxValue) {
        BuildContrastTable(contrast, maxValue, contrast_.table);
        contrast_.parameter = contrast;
        contrast_.maxValue = maxValue;
    }
    return contrast_.table;
}

const std::vector<uint16_t>& CImagePipeline::brightnessTable(int32_t brightness, int32_t maxValue)
{
    if (brightness_.parameter != brightness || brightness_.maxValue != maxValue) {
        BuildBrightnessTable(brightness, maxValue, brightness_.table);
        brightness_.parameter = brightness;
        brightness_.maxValue = maxValue;
    }
    return brightness_.table;
}

// Empty images are skipped. The table size follows MaxSampleOf(img), so alternating between 8- and
// 16-bit images rebuilds the table each time.
void CImagePipeline::applyGamma(CDibImage& img, int32_t gamma)
{
    if (!img.empty())
        ApplySampleTable(img, gammaTable(gamma, MaxSampleOf(img)));
}

void CImagePipeline::applyContrast(CDibImage& img, int32_t contrast)
{
    if (!img.empty())
        ApplySampleTable(img, contrastTable(contrast, MaxSampleOf(img)));
}

void CImagePipeline::applyBrightness(CDibImage& img, int32_t brightness)
{
    if (!img.empty())
        ApplySampleTable(img, brightnessTable(brightness, MaxSampleOf(img)));
}

// Gamma, contrast, sharpness and brightness. Consecutive table steps are
// folded into one table (table2[table1[s]] per sample gives the same samples
// as two passes), so a frame is read once per group.
void CImagePipeline::applyTables(CDibImage& img, const PipelineParams& p)
{
    // Tables are indexed by sample value 0..maxValue; pending queues at most the gamma, contrast
    // and brightness tables, one each, before a flush.
    const int32_t maxValue = MaxSampleOf(img);
    const std::vector<uint16_t>* pending[3];
    int count = 0;
    auto flush = [&] {
        if (count == 0)
            return;
        if (count == 1) {
            ApplySampleTable(img, *pending[0]);
        } else {
            // Each input value is sent through the queued tables in order. If gamma maps 10 to 20
            // and contrast maps 20 to 25, then combined_[10] is 25, the same result as two passes.
            combined_.resize(static_cast<size_t>(maxValue) + 1);
            for (int32_t i = 0; i <= maxValue; ++i) {
                uint16_t v = static_cast<uint16_t>(i);
                for (int k = 0; k < count; ++k)
                    v = (*pending[k])[v];
                combined_[static_cast<size_t>(i)] = v;
            }
            ApplySampleTable(img, combined_);
        }
        count = 0;
    };
    if (p.gamma != 100)
        pending[count++] = &gammaTable(p.gamma, maxValue);
    if (p.contrast != 0)
        pending[count++] = &contrastTable(p.contrast, maxValue);
    // Sharpening is not a per-sample lookup, so any queued tables are applied first; this keeps
    // gamma and contrast ahead of sharpness and brightness after it.
    if (p.sharpness != 0) {
        flush();
        // Sharpening reads an untouched copy of the frame. The caller's sharpenSource is used only
        // when it matches img in size, depth and stride; otherwise the member scratch is used,
        // recreated when its size or depth no longer fits.
        CDibImage* source = p.sharpenSource;
        if (source == nullptr || source->empty() || !sameSize(*source, img) || source->bitCount() != img.bitCount() ||
            source->stride() != img.stride()) {
            if (sharpenScratch_.empty() || !sameSize(sharpenScratch_, img) ||
                sharpenScratch_.bitCount() != img.bitCount())
                sharpenScratch_.createLike(img);
            source = &sharpenScratch_;
        }
        // The copy target takes img.sizeBytes() bytes; if it is still empty after createLike,
        // sharpening is skipped.
        if (!source->empty()) {
            std::memcpy(source->pixels(), img.pixels(), img.sizeBytes());
            ApplySharpness(img, *source, p.sharpness);
        }
    }
    // Brightness is queued after sharpness, so the final flush applies it on the sharpened pixels.
    if (p.brightness != 0)
        pending[count++] = &brightnessTable(p.brightness, maxValue);
    flush();
}

void CImagePipeline::maskSteps(CDibImage& raw, const PipelineParams& p)
{
    // Returns before taking the lock when both filters are off.
    if (p.maskFilter == 0 && p.dotFilter == 0)
        return;
    MaskLockHold hold(p.maskLock);
    // A 16-bit raw frame picks the 16-bit mask set; any other depth picks the 8-bit set.
    const bool wide = raw.bitCount() == 16;
    if (p.maskFilter != 0) {
        const CDibImage* dark = wide ? p.masks.dark16 : p.masks.dark8;
        const CDibImage* white = wide ? p.masks.white16 : p.masks.white8;
        // The flat field needs both references at raw's depth; otherwise it is skipped without
        // notice.
        if (usable(dark, raw.bitCount()) && usable(white, raw.bitCount()))
            ApplyFlatField(raw, *dark, *white, p.window);
    }
    if (p.dotFilter != 0) {
        const CDibImage* hot = wide ? p.masks.hot16 : p.masks.hot8;
        const CDibImage* dead = wide ? p.masks.dead16 : p.masks.dead8;
        // The hot and dead maps are passed as they are, even when null; dotFlags_ is scratch that
        // persists between frames.
        ApplyDotFilter(raw, hot, dead, p.window, dotFlags_);
    }
}

bool CImagePipeline::convertColor(const CDibImage& raw, CDibImage& result, PipelineParams& p, FrameReport& report)
{
    // Measured gains are written back only when the measurement succeeds. Green is stored, but
    // only the red and blue gains reach the demosaic.
    if (p.bayerGainAuto != 0) {
        BayerGains gains{p.bayerGainRed, p.bayerGainGreen, p.bayerGainBlue};
        if (MeasureWhiteBalance(raw, p.bayerMode, gains)) {
            p.bayerGainRed = gains.red;
            p.bayerGainGreen = gains.green;
            p.bayerGainBlue = gains.blue;
            report.whiteBalanceMeasured = true;
        }
        // With once set, automatic balance is switched off after the first attempt, even if that
        // measurement failed.
        if (p.bayerAutoOnce) {
            p.bayerGainAuto = 0;
            p.bayerAutoOnce = false;
        }
    }
    return DemosaicImage(result, raw, p.bayerMode, p.bayerGainRed, p.bayerGainBlue) != 0;
}

// Each clause matches a step in processFrame that would touch the pixels. Colour codes always
// return false because the demosaic writes the result. Gray mode 2 with code 1 counts as no work,
// since processFrame skips it too.
bool CImagePipeline::leavesFrameAsItIs(const PipelineParams& p)
{
    if (p.colorMode != kColorMono8 && p.colorMode != kColorMono16)
        return false;
    const bool defectList = p.configFilter != 0 && p.defects != nullptr && p.defectCount > 0;
    const bool grayWork = (p.grayMode == 1 && (p.grayAutoCounter != 0 || !GrayGainsSkip(p.grayGains))) ||
                          (p.grayMode == 2 && p.colorMode == kColorMono8);
    const bool mirror = (p.mirrorH && !p.cameraFlipsH) || (p.mirrorV && !p.cameraFlipsV);
    return !defectList && p.autoIris != 1 && p.autoIris != 2 && p.maskFilter == 0 && p.dotFilter == 0 &&
           !grayWork && !mirror && p.gamma == 100 && p.contrast == 0 && p.sharpness == 0 && p.brightness == 0;
}

bool CImagePipeline::processFrame(PipelineParams& p, FrameReport* reportOut)
{
    // The report is reset on every call; with a null reportOut, the results go into a local copy
    // that is then discarded.
    FrameReport localReport;
    FrameReport& report = reportOut != nullptr ? *reportOut : localReport;
    report = FrameReport{};

    const int32_t code = p.colorMode;
    const int32_t bits = BitsOfColorMode(code);
    // An unknown mode or a missing raw frame fails before anything is changed.
    if (bits == 0 || p.raw == nullptr || p.raw->empty())
        return false;
    CDibImage& raw = *p.raw;
    // Codes 1, 4 and 5 need a 16-bit raw frame and the others need an 8-bit one; for example, code
    // 3 with a 16-bit raw frame is refused.
    if (raw.bitCount() != (ColorModeUses16BitRaw(code) ? 16 : 8))
        return false;
    // Codes 2..5 need a preallocated result at the mode's depth and at raw's size. Gray codes work
    // in place on raw.
    const bool colour = code >= kColorRgb24;
    if (colour && (p.result == nullptr || p.result->empty() || p.result->bitCount() != bits ||
                   !sameSize(*p.result, raw)))
        return false;
    CDibImage& result = colour ? *p.result : raw;

    // 1. Defect list.
    if (p.configFilter != 0 && p.defects != nullptr && p.defectCount > 0) {
        // Only the mirroring the camera does itself goes into the geometry, because the software
        // mirror happens later, at step 5.
        MaskLockHold hold(p.maskLock);
        DefectListGeometry g;
        g.window = p.window;
        g.canWindowH = p.canWindowH;
        g.canWindowV = p.canWindowV;
        g.mirrorH = p.mirrorH && p.cameraFlipsH;
        g.mirrorV = p.mirrorV && p.cameraFlipsV;
        CorrectDefectList(raw, p.defects, p.defectCount, g);
    }

    // 2. Automatic iris.
    if (p.autoIris == 1 || p.autoIris == 2) {
        // The callback runs only when the reading asks for a change and a callback is set; it
        // receives the mode from p.autoIris.
        report.autoIris = MeasureAutoIris(raw);
        report.autoIrisMeasured = true;
        if (report.autoIris.change && p.onAutoIris)
            p.onAutoIris(p.autoIris, report.autoIris);
    }

    // 3. Flat field and dot filter.
    maskSteps(raw, p);

    // 4. Gray modes.
    if (!colour && p.grayMode == 1) {
        // Gray gains are measured only while the counter is non-zero.
        if (p.grayAutoCounter != 0) {
            if (MeasureGrayGains(raw, p.bayerMode, p.grayGains))
                report.grayGainsMeasured = true;
            // A negative counter means every frame; it is left as it is so
            // that it never runs down to 0 by wrapping.
            if (p.grayAutoCounter > 0)
                --p.grayAutoCounter;
        }
        // Gains are applied whenever GrayGainsSkip says they matter, whether or not they were
        // measured on this frame.
        if (!GrayGainsSkip(p.grayGains))
            ApplyGrayGains(raw, p.bayerMode, p.grayGains, code == kColorMono8 ? 255 : 4095);
    } else if (code == kColorMono8 && p.grayMode == 2) {
        // The frame is demosaiced into the 24-bit scratch and folded back to gray in raw. This is
        // skipped if the scratch does not fit; convertColor may also update the white-balance
        // fields in p.
        CDibImage* rgb = p.grayScratch;
        if (rgb != nullptr && !rgb->empty() && rgb->bitCount() == 24 && sameSize(*rgb, raw)) {
            if (convertColor(raw, *rgb, p, report))
                ApplyPixelOp(raw, ColorToGray, *rgb);
        }
    }

    // 5. Software mirror.
    MirrorRaw(raw, p.mirrorH && !p.cameraFlipsH, p.mirrorV && !p.cameraFlipsV);

    // 6. Colour conversion.
    if (colour)
        convertColor(raw, result, p, report);

    // 7. Hue and saturation.
    if (colour && (p.hue != 0 || p.saturation != 0))
        hueSat_.apply(result, p.hue, p.saturation);

    // 8-11. Gamma, contrast, sharpness, brightness.
    applyTables(result, p);
    // True means only that the images fitted the mode; the individual steps do not report failure
    // here.
    return true;
}

}  // namespace imaging
