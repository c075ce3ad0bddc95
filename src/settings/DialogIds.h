/* Resource numbers of the dialog templates and ids of their controls, shared
 * by the dialog models and the resource script (plain defines only, so that
 * the resource compiler reads this file too). */
#ifndef KYMLOR_SETTINGS_DIALOG_IDS_H
#define KYMLOR_SETTINGS_DIALOG_IDS_H

/* Templates: frames and pages, Japanese / English. */
#define IDD_STREAM_FRAME_JA 101
#define IDD_STREAM_FRAME_EN 106
#define IDD_IMAGE_FRAME_JA 102
#define IDD_IMAGE_FRAME_EN 108
#define IDD_IMAGE_PAGE_JA 103
#define IDD_IMAGE_PAGE_EN 107
#define IDD_GRAY_PAGE_JA 113
#define IDD_GRAY_PAGE_EN 112
#define IDD_ANALOG_FRAME_JA 104
#define IDD_ANALOG_FRAME_EN 111
#define IDD_ANALOG_COLOR_JA 105
#define IDD_ANALOG_COLOR_EN 110
#define IDD_ANALOG_MONO_JA 116
#define IDD_ANALOG_MONO_EN 117

/* Frame controls. */
#define IDC_OK 1
#define IDC_CANCEL 2
#define IDC_DEFAULT 3
#define IDC_TAB 1001
#define IDC_APPLY 1002
/* A hidden static on each page (and on a frame with controls of its own)
 * holding the caption of its tab. */
#define IDC_TAB_CAPTION 1003

/* Stream-format dialog. */
#define IDC_SF_COLOR 1009
#define IDC_SF_SIZE 1010
#define IDC_SF_SUBSAMPLE 1012
#define IDC_SF_CLOCK 1014
#define IDC_SF_TH 1039
#define IDC_SF_TV 1040
#define IDC_SF_EH 1041
#define IDC_SF_EV 1042
#define IDC_SF_EHS 1043
#define IDC_SF_EVS 1044
#define IDC_SF_WAIT 1045

/* Image Filter page: trackbar, up-down, edit per row. */
#define IDC_IF_BRIGHTNESS_TB 2001
#define IDC_IF_BRIGHTNESS_ED 2002
#define IDC_IF_BRIGHTNESS_UD 2004
#define IDC_IF_CONTRAST_TB 2011
#define IDC_IF_CONTRAST_ED 2012
#define IDC_IF_CONTRAST_UD 2014
#define IDC_IF_HUE_TB 2021
#define IDC_IF_HUE_ED 2022
#define IDC_IF_HUE_UD 2024
#define IDC_IF_SATURATION_TB 2031
#define IDC_IF_SATURATION_ED 2032
#define IDC_IF_SATURATION_UD 2034
#define IDC_IF_SHARPNESS_TB 2041
#define IDC_IF_SHARPNESS_ED 2042
#define IDC_IF_SHARPNESS_UD 2044
#define IDC_IF_RGAIN_TB 2051
#define IDC_IF_RGAIN_ED 2052
#define IDC_IF_RGAIN_UD 2054
#define IDC_IF_GGAIN_TB 2061
#define IDC_IF_GGAIN_ED 2062
#define IDC_IF_GGAIN_UD 2063
#define IDC_IF_BGAIN_TB 2071
#define IDC_IF_BGAIN_ED 2072
#define IDC_IF_BGAIN_UD 2073
#define IDC_IF_GAMMA_TB 2081
#define IDC_IF_GAMMA_ED 2082
#define IDC_IF_GAMMA_UD 2084
/* Both image pages: "Once", "All frames", Bayer mode 0..3. */
#define IDC_ONCE 2074
#define IDC_ALL_FRAMES 1035
#define IDC_BAYER0 1030
#define IDC_BAYER1 1031
#define IDC_BAYER2 1032
#define IDC_BAYER3 1033

/* Gray Filter page: rows of three (trackbar, up-down, edit). */
#define IDC_GF_GAIN_R 2100
#define IDC_GF_GAIN_G1 2103
#define IDC_GF_GAIN_G2 2106
#define IDC_GF_GAIN_B 2109
#define IDC_GF_OFFSET_R 2112
#define IDC_GF_OFFSET_G1 2115
#define IDC_GF_OFFSET_G2 2118
#define IDC_GF_OFFSET_B 2121
#define IDC_GF_BAYER 1046
#define IDC_GF_BAYER_CONVERT 1047
#define IDC_GF_GRAYSCALE 1048

/* Analog page. */
#define IDC_AN_GAIN_TB 1013
#define IDC_AN_GAIN_ED 1015
#define IDC_AN_GAIN_UD 1038
#define IDC_AN_G1_TB 1018
#define IDC_AN_G1_ED 1019
#define IDC_AN_G1_UD 1039
#define IDC_AN_R_TB 1020
#define IDC_AN_R_ED 1021
#define IDC_AN_R_UD 1040
#define IDC_AN_B_TB 1022
#define IDC_AN_B_ED 1023
#define IDC_AN_B_UD 1041
#define IDC_AN_G2_TB 1024
#define IDC_AN_G2_ED 1025
#define IDC_AN_G2_UD 1042
#define IDC_AN_EXPOSURE_TB 1026
#define IDC_AN_EXPOSURE_ED 1027
#define IDC_AN_EXPOSURE_UD 1043
#define IDC_AN_EXPOSURE_MS 1049
#define IDC_AN_MIRROR_V 1028
#define IDC_AN_MIRROR_H 1029
#define IDC_AN_IRIS_GAIN 1036
#define IDC_AN_IRIS_EXPOSURE 1037
#define IDC_AN_EXPEX_ED 2131
#define IDC_AN_EXPEX_UNIT 2132
#define IDC_AN_EXPEX_RANGE 2133
#define IDC_AN_BLACK_TB 2128
#define IDC_AN_BLACK_ED 2129
#define IDC_AN_BLACK_UD 2130
#define IDC_AN_PELTIER 2124
#define IDC_AN_SHORT_EXPOSURE 2125
#define IDC_AN_GAIN_MODE 2126

#endif
