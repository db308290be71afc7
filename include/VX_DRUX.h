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

#ifdef __cplusplus
}
#endif

#endif /* VX_DRUX_H */
