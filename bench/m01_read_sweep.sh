#!/bin/bash
# Read counts of the M01 reader over a sweep of generated pages, each beside
# a QR code of the same payload through the same damage (zbarimg).
#
#   m01_read_sweep.sh BENCH RENDER OUTDIR [GROUP...]
#
# BENCH: bench_M01ReadBench (its "--read FILE BYTES" mode), RENDER:
# m01_render_page. Groups: skew, dpi1200, text, gs150, lowres, moire, turns,
# rows, nocode, moirewide (default all). Prints one line per page
#   group name m01=<result>[/wrong|/low] ms=<time> qr=<0|1>
# and a count per group; "wrong" marks a page read with a wrong payload,
# "low" a page found too fine for its resolution. lowres counts its pages
# of a spot pitch of 1.5 px and more (fine=0) and those finer (fine=1) apart.
set -u
bench=$1 render=$2 out=$3
shift 3
groups=${*:-skew dpi1200 text gs150 lowres moire moirewide turns rows nocode}
mkdir -p "$out/src"
src=$out/src

source_page() {  # NAME BYTES SPOT GAP
  [ -f "$src/$1.pgm" ] || "$render" "$src/$1.pgm" "$2" "$3" "$4" 40 || exit 1
  [ -f "$src/$1.bin" ] || python3 - "$2" > "$src/$1.bin" <<'EOF'
import sys
# mt19937 seeded with 1000 + bytes, the renderer's payload.
n = int(sys.argv[1])
class MT:
    def __init__(self, seed):
        self.mt = [0] * 624; self.i = 624; self.mt[0] = seed
        for k in range(1, 624):
            self.mt[k] = (1812433253 * (self.mt[k - 1] ^ (self.mt[k - 1] >> 30)) + k) & 0xFFFFFFFF
    def next(self):
        if self.i >= 624:
            for k in range(624):
                y = (self.mt[k] & 0x80000000) | (self.mt[(k + 1) % 624] & 0x7FFFFFFF)
                self.mt[k] = self.mt[(k + 397) % 624] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
            self.i = 0
        y = self.mt[self.i]; self.i += 1
        y ^= y >> 11; y ^= (y << 7) & 0x9D2C5680; y ^= (y << 15) & 0xEFC60000; y ^= y >> 18
        return y & 0xFFFFFFFF
r = MT(1000 + n)
sys.stdout.buffer.write(bytes(r.next() & 0xFF for _ in range(n)))
EOF
  # The QR page: the payload in 8-bit mode, modules of 4 px, 40 px margin.
  [ -f "$src/$1-qr.pgm" ] || { qrencode -8 -l M -s 4 -m 10 -o "$src/$1-qr.png" < "$src/$1.bin" &&
    convert "$src/$1-qr.png" -colorspace Gray -depth 8 "$src/$1-qr.pgm"; }
}

declare -A total read qr low
pages=()

# one GROUP NAME SOURCE SHELL-STEPS: the steps read $in and write $o (a file
# name without ending: they write $o.pgm or $o.tif); run for the M01 page and
# the QR page.
one() {
  local group=$1 name=$2 s=$3 steps=$4 bytes f m01 ms q
  bytes=$(stat -c %s "$src/$s.bin")
  for kind in m01 qr; do
    local in=$src/$s.pgm o=$out/$name
    [ $kind = qr ] && in=$src/$s-qr.pgm o=$out/$name-qr
    rm -f "$o.pgm" "$o.tif"
    (eval "$steps") > /dev/null 2>&1
  done
  f=$out/$name.pgm; [ -f "$f" ] || f=$out/$name.tif
  local t0 t1 rc
  t0=$(date +%s%N)
  "$bench" --read "$f" "$bytes" > "$out/$name.res" 2>/dev/null
  rc=$?
  t1=$(date +%s%N)
  ms=$(( (t1 - t0) / 1000000 ))
  m01=$(sed -n 's/.*result=\([0-9-]*\).*/\1/p' "$out/$name.res")
  [ $rc = 3 ] && m01="$m01/wrong"
  grep -q '^error=.*resolution too low' "$out/$name.res" && m01="$m01/low" && low[$group]=$(( ${low[$group]:-0} + 1 ))
  f=$out/$name-qr.pgm; [ -f "$f" ] || f=$out/$name-qr.tif
  q=0
  zbarimg -q --raw -Sbinary "$f" 2>/dev/null | cmp -s - "$src/$s.bin" && q=1
  echo "$group $name m01=$m01 ms=$ms qr=$q"
  total[$group]=$(( ${total[$group]:-0} + 1 ))
  [ "$m01" = 0 ] && read[$group]=$(( ${read[$group]:-0} + 1 ))
  qr[$group]=$(( ${qr[$group]:-0} + q ))
}

# Damages applied after the group's own step.
damages=("" "-blur 0x0.7" "-quality 75 JPEG" "-seed 5 -attenuate 0.4 +noise Gaussian" "-seed 6 -attenuate 0.1 +noise Impulse")
damage_name=(clean blur jpeg noise sp1)
im_damage() {  # IN OUT INDEX PRE-OPTIONS
  local d=${damages[$3]}
  if [ "$d" = "-quality 75 JPEG" ]; then
    convert "$1" -background white $4 -quality 75 "$2.jpg" && convert "$2.jpg" -colorspace Gray -depth 8 "$2.pgm"
    rm -f "$2.jpg"
  else
    convert "$1" -background white $4 $d -colorspace Gray -depth 8 "$2.pgm"
  fi
}

source_page p100 100 3 1
source_page p1000 1000 3 1
source_page p3000 3000 3 1
source_page print100 100 4 2
source_page print1000 1000 4 2

for g in $groups; do
  case $g in
    skew)
      for s in p100 p1000 p3000; do
        for a in -15 -12 12 15; do
          for i in 0 1 2 3 4; do
            one skew "$s-skew$a-${damage_name[$i]}" $s "im_damage \$in \$o $i '-rotate $a'"
          done
        done
      done ;;
    dpi1200)
      # The print layout placed at 300 dpi, rasterised at 1200 dpi.
      for s in print1000 p1000; do
        one dpi1200 "$s-gs1200" $s "convert \$in -density 300 -units PixelsPerInch eps2:\$o.eps && gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=tiffgray -r1200 -sOutputFile=\$o.tif \$o.eps; rm -f \$o.eps"
      done ;;
    text)
      # A paragraph of text 7 mm (83 px) above the code, and text blocks on
      # every side, on an A4-wide strip.
      para="The undersigned confirm the terms of this agreement as printed above.\nThis copy carries the signed data in the code below; keep it with the\ncontract. Questions go to the office named on the first page.\nPlace, date and signature of both parties follow the code."
      for s in p100 p1000 print100; do
        for i in 0 1 2; do
          one text "$s-textabove-${damage_name[$i]}" $s "convert -size 2480x200 xc:white -font Courier -pointsize 36 -fill black -annotate +150+60 '$para' \$o.top.pgm && convert \$o.top.pgm \( \$in -bordercolor white -border 0 \) -gravity center -background white -append \$o.a.pgm && convert \$o.a.pgm ${damages[$i]/-quality 75 JPEG/} -colorspace Gray -depth 8 \$o.pgm; rm -f \$o.top.pgm \$o.a.pgm"
        done
        one text "$s-textaround" $s "w=\$(identify -format %w \$in); h=\$(identify -format %h \$in); convert -size \$((w+1400))x\$((h+800)) xc:white -font Courier -pointsize 30 -fill black -annotate +40+60 '$para' -annotate +40+\$((h+500)) '$para' -annotate +0+400 'Left column\nof text\nbeside\nthe code' -annotate +\$((w+760))+400 'Right column\nof text\nbeside\nthe code' \$in -geometry +700+400 -composite -colorspace Gray -depth 8 \$o.pgm"
      done ;;
    gs150)
      for s in print100 print1000 p100 p1000; do
        for i in 0 1 3; do
          one gs150 "$s-gs150-${damage_name[$i]}" $s "convert \$in -density 300 -units PixelsPerInch eps2:\$o.eps && gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=tiffgray -r150 -sOutputFile=\$o.g.tif \$o.eps && convert \$o.g.tif ${damages[$i]/-quality 75 JPEG/} -colorspace Gray -depth 8 \$o.pgm; rm -f \$o.eps \$o.g.tif"
        done
      done ;;
    lowres)
      # Prints rasterised without smoothing at 50 to 135 dpi: a pitch of
      # 0.67 to 1.8 px (3 px spots, 1 px gaps) and 1.0 to 2.7 px (4 px spots,
      # 2 px gaps), the code an inch from the page's edges; the group name
      # tells a pitch under 1.5 px.
      for s in print100 print1000 p100 p1000; do
        case $s in print*) p=6 ;; *) p=4 ;; esac
        for d in 50 55 60 75 90 100 112 120 135; do
          grp=lowres-fine0; [ $((p * d)) -lt 450 ] && grp=lowres-fine1
          for i in 0 1 3; do
            one $grp "$s-gs$d-${damage_name[$i]}" $s "convert \$in -bordercolor white -border 260 -density 300 -units PixelsPerInch eps2:\$o.eps && gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=tiffgray -r$d -sOutputFile=\$o.g.tif \$o.eps && convert \$o.g.tif ${damages[$i]/-quality 75 JPEG/} -colorspace Gray -depth 8 \$o.pgm; rm -f \$o.eps \$o.g.tif"
          done
        done
      done ;;
    moire)
      for s in p100 p1000 print100; do
        for r in 55 70 85 95; do
          one moire "$s-sample$r" $s "convert \$in -sample $r% -colorspace Gray -depth 8 \$o.pgm"
          one moire "$s-sample$r-blur" $s "convert \$in -sample $r% -blur 0x0.6 -colorspace Gray -depth 8 \$o.pgm"
        done
      done ;;
    moirewide)
      # Point-sampled at 50 to 78 %, sharp and blurred: the spot pitch
      # falls to 1.6-2.3 px (3 px spots) and 2.4-3.1 px (4 px spots).
      for s in p100 p1000 p3000 print100 print1000; do
        for r in 50 52 55 58 60 62 65 68 70 72 75 78; do
          one moirewide "$s-wsample$r" $s "convert \$in -sample $r% -colorspace Gray -depth 8 \$o.pgm"
          one moirewide "$s-wsample$r-blur" $s "convert \$in -sample $r% -blur 0x0.6 -colorspace Gray -depth 8 \$o.pgm"
        done
      done ;;
    turns)
      for s in print100 print1000 p1000; do
        for t in 90 270; do
          for d in 300 200; do
            one turns "$s-gs$d-turn$t" $s "convert \$in -density 300 -units PixelsPerInch eps2:\$o.eps && gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=tiffgray -r$d -sOutputFile=\$o.g.tif \$o.eps && convert \$o.g.tif -rotate $t -colorspace Gray -depth 8 \$o.pgm; rm -f \$o.eps \$o.g.tif"
          done
        done
      done ;;
    rows)
      for s in p100 p1000; do
        one rows "$s-vbar5" $s "w=\$(identify -format %w \$in); h=\$(identify -format %h \$in); convert \$in -fill white -draw \"rectangle \$((w/2-(w-80)/40)),40 \$((w/2+(w-80)/40)),\$((h-40))\" -colorspace Gray -depth 8 \$o.pgm"
      done
      for s in p100 p1000 p3000; do
        for i in 0 1 2 3 4; do
          one rows "$s-scale125-${damage_name[$i]}" $s "im_damage \$in \$o $i '-resize 125%'"
        done
      done ;;
  esac
done

for g in $groups; do
  names=$g
  [ $g = lowres ] && names="lowres-fine0 lowres-fine1"
  for n in $names; do
    [ -n "${total[$n]:-}" ] &&
      echo "total $n m01 ${read[$n]:-0}/${total[$n]} low ${low[$n]:-0} qr ${qr[$n]:-0}/${total[$n]}"
  done
done
