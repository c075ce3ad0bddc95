/* Takes one snapshot into the program's own buffer and saves the camera's
 * latest image in every file format the library writes. Then takes a 16-bit
 * snapshot and writes it, scaled to the full 16-bit range, as a PGM file of
 * its own.
 *
 *   kymlor_example_snapshot [FOLDER]     (files go to FOLDER, default ".")
 */
#include "KymlorSdk.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

/* Format codes of Kymlor_SaveImage. */
static const struct {
    int code;
    const char* file;
} formats[] = {
    {0, "snapshot.bmp"},     /* BMP */
    {1, "snapshot.raw"},     /* the image buffer as it is, no header */
    {2, "snapshot_q100.jpg"}, /* JPEG, quality 100 */
    {3, "snapshot_q70.jpg"},  /* JPEG, quality 70 */
    {4, "snapshot_q20.jpg"},  /* JPEG, quality 20 */
    {5, "snapshot.png"},     /* PNG */
    {6, "snapshot.tif"},     /* TIFF, uncompressed */
};

/* Bytes of one image row in the library's buffers: padded to 4 bytes. */
static size_t stride_of(int width, int bits)
{
    return ((size_t)width * (size_t)bits / 8 + 3) & ~(size_t)3;
}

static int fail(int handle, const char* what)
{
    fprintf(stderr, "%s failed: error code %d\n", what, Kymlor_GetLastError(handle));
    Kymlor_Release(handle);
    return 1;
}

/* Takes a snapshot of the current settings into a new buffer (freed by the
 * caller); NULL on failure. */
static unsigned char* snap(int handle, int* width, int* height, int* bits, size_t* stride)
{
    unsigned char* image;
    size_t size;

    *width = Kymlor_Width(handle);
    *height = Kymlor_Height(handle);
    *bits = Kymlor_GetColorMode(handle);
    *stride = stride_of(*width, *bits);
    size = *stride * (size_t)*height;
    image = malloc(size);
    if (!image)
        return NULL;
    /* Row order 1: the first row of the buffer is the top of the picture. */
    if (!Kymlor_SnapShot(handle, image, (int)size, 1)) {
        free(image);
        return NULL;
    }
    return image;
}

int main(int argc, char** argv)
{
    const char* folder = argc > 1 ? argv[1] : ".";
    char path[1024];
    /* At least 10 entries, and one per camera when more are present (the
     * library knows at most 32). */
    char names[32][256];
    int handle, cameras, width, height, bits, x, y;
    size_t stride, i;
    unsigned char* image;
    uint16_t top = 0;
    unsigned long long sum = 0;
    FILE* pgm;

    handle = Kymlor_Initialize(NULL);
    if (!handle) {
        fprintf(stderr, "Kymlor_Initialize failed\n");
        return 1;
    }
    /* Initialisation opens the camera when exactly one is present; with
     * several, the application chooses one by its camera number. */
    cameras = Kymlor_EnumDevice(handle, names);
    if (cameras == 0) {
        fprintf(stderr, "no camera found\n");
        Kymlor_Release(handle);
        return 1;
    }
    if (cameras > 1 && !Kymlor_SetDeviceNumber(handle, 0))
        return fail(handle, "opening camera 0");
    printf("camera: %s\n", names[0]);

    /* 8 bits per pixel and a band of 256 full-width lines in the middle. */
    if (!Kymlor_SetColorMode(handle, 8))
        return fail(handle, "Kymlor_SetColorMode(8)");
    if (!Kymlor_SetCaptureWindowEx(handle, 2048, 0, 2048, 2048, 896, 256))
        return fail(handle, "Kymlor_SetCaptureWindowEx");

    image = snap(handle, &width, &height, &bits, &stride);
    if (!image)
        return fail(handle, "8-bit snapshot");
    for (y = 0; y < height; ++y)
        for (x = 0; x < width; ++x)
            sum += image[(size_t)y * stride + (size_t)x];
    printf("snapshot: %d x %d, %d bits, mean level %.1f\n", width, height, bits,
           (double)sum / ((double)width * height));
    free(image);

    /* Kymlor_SaveImage writes the latest image; the code, not the file
     * name's extension, chooses the format. */
    for (i = 0; i < sizeof formats / sizeof formats[0]; ++i) {
        snprintf(path, sizeof path, "%s/%s", folder, formats[i].file);
        if (!Kymlor_SaveImage(handle, path, formats[i].code)) {
            fprintf(stderr, "could not write %s\n", path);
            Kymlor_Release(handle);
            return 1;
        }
        printf("wrote %s\n", path);
    }

    /* In 16-bit mode this 12-bit camera delivers samples 0 to 4095: a viewer
     * that expects 0 to 65535 shows them nearly black. Multiplying by 16
     * (a shift left by 4) spreads them over the full range. */
    if (!Kymlor_SetColorMode(handle, 16))
        return fail(handle, "Kymlor_SetColorMode(16)");
    image = snap(handle, &width, &height, &bits, &stride);
    if (!image)
        return fail(handle, "16-bit snapshot");
    snprintf(path, sizeof path, "%s/snapshot16.pgm", folder);
    pgm = fopen(path, "wb");
    if (!pgm) {
        free(image);
        Kymlor_Release(handle);
        fprintf(stderr, "could not create %s\n", path);
        return 1;
    }
    /* PGM: a text header, then 16-bit samples, most significant byte first. */
    fprintf(pgm, "P5\n%d %d\n65535\n", width, height);
    for (y = 0; y < height; ++y) {
        const uint16_t* row = (const uint16_t*)(image + (size_t)y * stride);
        for (x = 0; x < width; ++x) {
            const uint16_t scaled = (uint16_t)(row[x] << 4);
            if (row[x] > top)
                top = row[x];
            fputc(scaled >> 8, pgm);
            fputc(scaled & 0xFF, pgm);
        }
    }
    free(image);
    if (fclose(pgm) != 0) {
        Kymlor_Release(handle);
        fprintf(stderr, "could not write %s\n", path);
        return 1;
    }
    printf("16-bit snapshot: samples up to %u of 4095; wrote %s scaled by 16\n", (unsigned)top, path);

    /* Release stores the camera's settings and frees the handle. */
    Kymlor_Release(handle);
    return 0;
}
