#include "core/effect/PtOversampler.h"

void PtOversampler::upsample(const float* input, int32_t count, float* out)
{
    for (int32_t n = 0; n < count; ++n)
    {
        const float x0 = input[n];
        out[0] = -0.023f * x0 + 0.227f * x1 + 0.867f * x2 - 0.07f * x3;
        out[1] = 0.5625f * (x1 + x2) - 0.0625f * (x0 + x3);
        out[2] = -0.07f * x0 + 0.867f * x1 + 0.227f * x2 - 0.023f * x3;
        out[3] = x1;
        for (int k = 0; k < 4; ++k)
            last[k] = out[k];
        x3 = x2;
        x2 = x1;
        x1 = x0;
        out += 4;
    }
}

void PtOversampler::downsample(const float* in, int32_t count, float* output)
{
    for (int32_t m = 0; m < count; ++m)
    {
        // Around c = 4m - 4: the chains hold c-7 .. c+3, the new group brings c+4 .. c+7.
        const float* u = in + 4 * m;
        const float y = p0 + 0.867f * (p3[1] + p1[0]) + 0.5625f * (p2[1] + p2[0]) +
                        0.226563f * (p1[1] + p3[0]) - 0.07f * (p3[2] + u[1]) -
                        0.0625f * (p2[2] + u[2]) - 0.023438f * (p1[2] + u[3]);
        output[m] = 0.25f * y;
        p0 = u[0];
        p1[2] = p1[1], p1[1] = p1[0], p1[0] = u[1];
        p2[2] = p2[1], p2[1] = p2[0], p2[0] = u[2];
        p3[2] = p3[1], p3[1] = p3[0], p3[0] = u[3];
    }
}
