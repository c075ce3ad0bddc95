/*
 * The test bench of the simulated camera: signals that a real camera gets
 * from its cable, given to the simulated cameras that the library drives
 * where no camera driver is present (KYMLOR_SIM).
 *
 * The simulated camera's trigger input can also be driven by a pulse
 * generator: KYMLOR_SIM_TRIGGER=N in the environment (N milliseconds, read
 * when the library first uses the simulated cameras) fires every simulated
 * camera's trigger input every N ms; cameras not in trigger mode ignore it.
 */
#ifndef KYMLOR_SIM_H
#define KYMLOR_SIM_H

#include "KymlorSdk.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Fires the hardware trigger input of the simulated camera open on `handle`
 * once, as a pulse on the camera's trigger line would: a camera armed by
 * Kymlor_Trigger exposes and sends one frame, which arrives as any triggered
 * frame does. Returns 1 when the camera took the pulse; 0 for an unknown
 * handle, no camera open, a real camera, or a camera not in trigger mode
 * (a pulse before Kymlor_Trigger is lost, as on the real input). Right after
 * Kymlor_Trigger the call waits until the camera is armed (at most one
 * exposure and 1.1 s), so that the pulse is not lost. Records no error code
 * and posts no message. Any thread.
 */
KYMLOR_API int KYMLOR_CALL KymlorSim_FireTrigger(int handle);

#ifdef __cplusplus
}
#endif

#endif /* KYMLOR_SIM_H */
