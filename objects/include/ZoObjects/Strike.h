#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zoobjects
{

enum class Contact
{
    hertz,  // sin^(3/2) of a half period: the force of an elastic ball on a flat
    cosine, // raised cosine, one period
};

// The contact times of the named mallets, ms: soft 5, medium 1, hard 0.1.
// Returns false for another name.
bool mallet_contact_ms(const std::string& name, double& out_ms);

const double kMaxStrikeMs = 50.0;

struct StrikeParams
{
    double sample_rate = 48000;
    double contact_ms = 1.0; // 0: no contact pulse
    Contact contact = Contact::hertz;
    double noise_ms = 0; // a scrape or brush burst; 0: none
    double velocity = 1; // the peak, 0 < velocity <= 1 (full scale)
    uint64_t seed = 1;   // of the noise burst
};

// The force signal of one strike: a contact pulse, a noise burst under a
// Hann envelope, or the two summed, scaled so that its peak is velocity.
// As long as the longer of the two, in whole samples. Throws
// std::invalid_argument for a rate that is not positive, lengths that are
// negative, above kMaxStrikeMs or both 0 (or shorter than a sample), and a
// velocity outside (0, 1].
std::vector<float> strike_signal(const StrikeParams& params);

} // namespace zoobjects
