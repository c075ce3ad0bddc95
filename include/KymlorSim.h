/**
 * @file KymlorSim.h
 * The test bench of the simulated camera.
 *
 * @defgroup kymlor_sim Simulated camera test bench
 * Signals that a real camera gets from its cable, given to the simulated
 * cameras that the library drives where no camera driver is present
 * (KYMLOR_SIM), so that triggered capture can be tried without hardware.
 *
 * The simulated camera's trigger input can also be driven by a pulse
 * generator: `KYMLOR_SIM_TRIGGER=N` in the environment (N milliseconds, from
 * 1 to 3600000, read when the library first uses the simulated cameras)
 * fires every simulated camera's trigger input every N ms; a camera not in
 * trigger mode ignores the pulse, as a real one does. A value the library
 * cannot read is reported once on standard error and ignored.
 *
 * Exported on Linux and Windows (ordinal 150 of the DLL, after the 149
 * camera functions). A real camera ignores it.
 * @{
 */
#ifndef KYMLOR_SIM_H
#define KYMLOR_SIM_H

#include "KymlorSdk.h"

#ifdef __cplusplus
extern "C" {
#endif

/**
 * Fires the hardware trigger input of the simulated camera open on a handle
 * once, as a pulse on the camera's trigger line would.
 *
 * A camera armed by Kymlor_Trigger() exposes and sends one frame, which
 * arrives as any triggered frame does (#WM_CAMERA_FRAME to the frame
 * window). Right after Kymlor_Trigger() the call first waits until the
 * camera is armed, normally one exposure and 0.1 s later (it gives up after
 * one exposure and 10 s, on a machine too busy to arm it), so that the pulse
 * is not lost; a pulse before Kymlor_Trigger() is lost, as on the real input.
 *
 * @param handle A handle from Kymlor_Initialize() with a simulated camera open.
 * @return 1 when the camera took the pulse; 0 for an unknown handle, no
 *         camera open, a real camera, or a camera not in trigger mode.
 *         Records no error code and posts no message.
 *
 * Threads: any thread, also while another thread waits for the frame.
 */
KYMLOR_API int KYMLOR_CALL KymlorSim_FireTrigger(int handle);

#ifdef __cplusplus
}
#endif

/** @} */

#endif /* KYMLOR_SIM_H */
