#pragma once
// cairo's handle types, declared without cairo.h so that users of the base layer
// never see cairo itself.
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_font_face cairo_font_face_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;
