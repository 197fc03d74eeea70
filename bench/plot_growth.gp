# Time against input size, one line per family, on log-log axes.
#   gnuplot -e "data='growth.dat'; out='growth.png'; families='a b c'" plot_growth.gp
# `data` holds one block per family (in the order of `families`), separated
# by two blank lines, with the columns: size, compressor, decompressor (whole
# process, wall time), vli::Compress, vli::Decompress (in process, with no
# observer, CPU time), all in seconds.
set terminal pngcairo size 1400,1000 font "sans,11"
set output out
set logscale xy
set grid xtics ytics mxtics mytics lc rgb "#dddddd"
set xlabel "input size (bytes)"
set ylabel "time (s)"
set xrange [800:80000]
set format y "10^{%T}"
set key top left reverse Left font "sans,10"
set style data linespoints

n = words(families)
colors = "#1f77b4 #d62728 #2ca02c #9467bd #ff7f0e #17becf #8c564b #e377c2"
columns = "2 3 4 5"
titles = "'compressor (whole process, trace to /dev/null; wall time)' \
'decompressor (whole process, trace to /dev/null; wall time)' \
'vli::Compress in process, trace-free (CPU time)' \
'vli::Decompress in process, trace-free (CPU time)'"

set multiplot layout 2,2 title "Time against input size per input family (median)"
do for [panel = 1:4] {
  set title word(titles, panel)
  column = int(word(columns, panel))
  plot for [i = 1:n] data index (i - 1) using 1:column title word(families, i) \
       lw 2 pt 7 ps 0.8 lc rgb word(colors, (i - 1) % 8 + 1), \
       (x / 64000.0) ** (log(5) / log(4)) * 1e-1 title "the growth target: ×5 per ×4 in size" \
       dt 2 lc rgb "#888888" lw 1
}
unset multiplot
