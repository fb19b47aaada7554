// The wizard's embedded files, compiled into the executable as byte arrays
// so that nothing is read from disk at run time.
//
//   auto img = ui::DecodePNG(assets::Icon);
#pragma once

#include <span>

namespace qz::assets {

// The product icon: PNG, 256 x 256 pixels, 8-bit RGBA (the executable's icon).
extern const std::span<const unsigned char> Icon;

// Public Sans 2.001 Regular (weight 400), TrueType; SIL Open Font License 1.1.
extern const std::span<const unsigned char> PublicSansRegular;

// Public Sans 2.001 SemiBold (weight 600), TrueType; SIL Open Font License 1.1.
extern const std::span<const unsigned char> PublicSansSemiBold;

}  // namespace qz::assets
