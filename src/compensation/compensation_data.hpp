// SPDX-License-Identifier: MIT
// The error map as the controller sends it (reply of command 780), checked
// against the bytes received and stored into the model.
#pragma once

#include <cstdint>
#include <span>

#include "compensation/model.hpp"
#include "common/result_codes.hpp"

namespace drux {

inline constexpr std::uint32_t kCompensationMagic = 0xFEDC3134;
inline constexpr std::uint32_t kSectionMagic = 0xFEDC5566;
inline constexpr std::size_t kSectionCount = 27;
inline constexpr std::size_t kCompensationReplyBytes = 204800;
inline constexpr std::uint32_t kMaxSectionValues = 2000;

// Stores one section: curves 0-17 (position/error pairs), scalars 18-26.
// `values` holds the section's `valueCount` doubles. 4109 when stored, 4110
// when rejected; a rejected section changes nothing.
ResultCode StoreCompensationSection(CompensationModel& model, std::span<const std::byte> values,
                                    std::uint32_t valueCount, std::int32_t section);

// Deactivates every curve, then stores the sections of `payload` in section
// order. 4109, 4110 for invalid data, 4453 for a section placed beyond the
// bytes received. Sections stored before a failure stay.
ResultCode StoreCompensationData(CompensationModel& model, std::span<const std::byte> payload);

}  // namespace drux
