/**
 * @file VX_DRUX.h
 * @brief Host interface of the DRUX-series CMM motion controller.
 *
 * Every function returns a result code: 0 on success, otherwise one of
 *
 * | Code | Meaning |
 * |------|---------|
 * | 0    | success |
 * | -1   | invalid stop mode |
 * | 31   | no usable connection to the controller |
 * | 517  | access password not accepted |
 * | 769  | argument out of range, or an internal failure |
 * | 4110 | invalid or missing data |
 * | 4453 | compensation data out of range |
 *
 * or a status the controller sent, passed on unchanged (for example 4104).
 * Calls are served one at a time, in this process and in every other process
 * of the same user that loads the library.
 *
 * Units: millimetres, millimetres per second, degrees.
 */
#ifndef VX_DRUX_H
#define VX_DRUX_H

#include <stdbool.h>

#if defined(_WIN32)
#if defined(VX_DRUX_BUILDING)
#define DRUX_API __declspec(dllexport)
#elif defined(VX_DRUX_STATIC)
#define DRUX_API
#else
#define DRUX_API __declspec(dllimport)
#endif
#else
#define DRUX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/**
 * @brief Switches the run log Run_Info.log on or off.
 *
 * The log lies in the working directory of the host process. Connection
 * failures and reconnections are logged whatever this switch says. The
 * setting survives DRUX_close and a later DRUX_initial; it may be changed at
 * any time, also before DRUX_initial, and never waits for another call.
 *
 * @param[in] enable true to write log lines, false to stop writing them.
 * @return 0.
 */
DRUX_API int DRUX_log_enable(bool enable);

/**
 * @brief Connects to the controller and prepares the library for use.
 *
 * Drops an earlier connection (and stops its status refresh), connects to
 * the controller at the build-time address, port 10000, and performs the
 * handshake; then reads the controller's identity, options and soft limits,
 * loads the machine's error map when the controller has one (and switches
 * compensation on), settles the access password state, reads the axis
 * motion parameters, the coordinate-system block and the per-axis scale
 * values, and starts the background status refresh (every 20 ms).
 *
 * Failures after the connection is up appear only in the run log, except
 * that of the last scale value read, which is the result.
 *
 * @return 0 on success; 31 when the socket or the connection cannot be set
 *         up (no refresh is started); otherwise the result of reading the
 *         scale value of the last axis (31, 4110 or a controller status);
 *         769 when the status refresh cannot be started.
 */
DRUX_API int DRUX_initial(void);

/**
 * @brief Stops the status refresh and closes the connection.
 *
 * Returns after the refresh thread has ended, so the host may unload the
 * library right after. The cached configuration is kept until the next
 * DRUX_initial. May be called at any time, also twice or before
 * DRUX_initial.
 *
 * @return 0.
 */
DRUX_API int DRUX_close(void);

/**
 * @brief Reads the probe status word from the status cache.
 * @param[out] status receives the probe status word.
 * @return 0; 31 while not connected (nothing written); 769 for a null pointer.
 */
DRUX_API int DRUX_get_probe_status(int* status);

/**
 * @brief Reads the motion status word from the status cache.
 * @param[out] status receives the motion status word (bit 0 is cleared when
 *             a move is sent and set by the controller again).
 * @return 0; 31 while not connected (nothing written); 769 for a null pointer.
 */
DRUX_API int DRUX_get_motion_status(int* status);

/**
 * @brief Reads the status word of every axis from the status cache.
 * @param[out] status array of at least as many ints as the controller has
 *             axes (3 on a three-axis machine), X first.
 * @return 0; 31 while not connected (nothing written); 769 for a null pointer.
 */
DRUX_API int DRUX_get_axis_status(int* status);

/**
 * @brief Reads the current position of every axis, in mm.
 *
 * The positions come from the status cache (the controller's positions less
 * the axis scale offsets); while compensation is on they are corrected by
 * the machine's error model, including the probe lever arm.
 *
 * @param[out] pos array of at least as many doubles as the controller has
 *             axes, X first.
 * @return 0; 31 while not connected (nothing written); 769 for a null pointer.
 */
DRUX_API int DRUX_get_position(double* pos);

/**
 * @brief Switches the machine error compensation and sets the probe lever arm.
 *
 * Works without a connection and survives DRUX_close; the next DRUX_initial
 * switches compensation on or off again according to whether the controller
 * holds an error map, while the lever arm stays.
 *
 * @param[in] enable true to correct positions and targets.
 * @param[in] offset three doubles: the lever arm x, y, z in mm.
 * @return 0; 769 for a null pointer (nothing changed).
 */
DRUX_API int DRUX_machine_error_compensation(bool enable, const double* offset);

/**
 * @brief Stores the temperature compensation switch.
 *
 * The switch is kept for the host; no computation of the library depends
 * on it.
 *
 * @param[in] enable the switch.
 * @return 0.
 */
DRUX_API int DRUX_temperature_compensation_enable(bool enable);

/**
 * @brief Reports the controller's two version texts.
 *
 * Formats identity values read by DRUX_initial as "a.b.c.d"; no exchange is
 * made. Before the first DRUX_initial both texts are "0.0.0.0".
 *
 * @param[out] version1 at least 17 bytes; receives the first version text.
 * @param[out] version2 at least 17 bytes; receives the second version text.
 * @return 0; 769 for a null pointer.
 */
DRUX_API int DRUX_get_firmware(char* version1, char* version2);

#ifdef __cplusplus
}
#endif

#endif /* VX_DRUX_H */
