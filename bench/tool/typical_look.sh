# Shared by the tool's benchmark scripts (sourced): the typical look they grade with (every stage,
# every library LUT) and the photographic-like frame they grade.

LOOK=(
  --set "Input Profile=ARRI Log C"
  --set "Gamut Limit Red enabled=on" --set "Gamut Limit Red=80"
  --set "Gamut Limit Green enabled=on" --set "Gamut Limit Green=80"
  --set "Gamut Limit Blue enabled=on" --set "Gamut Limit Blue=80"
  --set "Printer Lights Red=0.05" --set "Lift=0.02" --set "Gamma=1.1" --set "Gain=1.05"
  --set "C=1.05" --set "Push/Pull=1.1" --set "Temperature=400" --set "Saturation=0.2"
  --set "Negative=Negative Stock" --set "Negative Stock=Kodak 5219 Vision 3 500T" --set "Negative Intensity=0.8"
  --set "Contrast Option=KODAK 2383" --set "Contrast Intensity=0.7" --set "Crunch=0.3"
  --set "Print Stock=Kodak Vision Color Print 2383" --set "Print Intensity=0.8"
  --set "Enable Post Processing=on" --set "PP Options=FPE" --set "PP Intensity=0.5"
  --set "Global Blend=0.95"
)

# make_frame FILE WIDTH HEIGHT: a smooth four-corner gradient with fine noise, half float.
make_frame() {
  oiiotool --pattern "fill:topleft=0.9,0.55,0.35:topright=0.25,0.45,0.8:bottomleft=0.08,0.12,0.06:bottomright=0.6,0.65,0.4" \
    "${2}x${3}" 3 --noise:type=gaussian:mean=0:stddev=0.03 -d half -o "$1"
}
