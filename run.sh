#!/usr/bin/env bash
# Installs what is missing, builds the release tree and installs it into
# build/run/prefix. Without arguments it runs the demonstration: a demo
# certificate made with openssl, a sample document signed through
# QuorvantAPISign (by the stand-in main application) and verified through
# QuorvantAPIVerify, with the verdict printed. With arguments it runs the
# command-line host: ./run.sh verify FILE..., ./run.sh sign ..., ./run.sh --help
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD

# The build's packages: build-packages.txt without its lines marked "test".
tools/install_packages.sh --build build-packages.txt

prefix=$root/build/run/prefix
mkdir -p build
{
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_SANITIZE=OFF -DQV_TESTS=OFF -DQV_BENCH=OFF
  cmake --build build/release -j"$(nproc)"
  cmake --install build/release --prefix "$prefix"
} > build/run.log 2>&1 || { tail -40 build/run.log >&2; echo "run.sh: build failed (build/run.log)" >&2; exit 1; }
quorvant=$prefix/bin/quorvant
app=$(dirname "$(readlink -f "$quorvant")")

if [ $# -gt 0 ]; then
  exec "$quorvant" "$@"
fi

# ---- demonstration ----
demo=$root/build/run/demo
rm -rf "$demo"
mkdir -p "$demo"
pin=4711
# A CA, a signer it issued and the CA's CRL, all made with openssl.
cat > "$demo/ca.cnf" <<EOT
[ca]
default_ca = demo
[demo]
database = $demo/index.txt
crlnumber = $demo/crlnumber
default_md = sha256
default_crl_days = 30
[ee]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,nonRepudiation
EOT
: > "$demo/index.txt"
echo 01 > "$demo/crlnumber"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$demo/ca.key" -out "$demo/ca.pem" -days 30 -sha256 \
  -subj "/C=DE/O=Quorvant Demo/CN=Demo CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout "$demo/demo.key" -out "$demo/demo.csr" \
  -subj "/C=DE/O=Quorvant Demo/CN=Demo Signer" 2>/dev/null
openssl x509 -req -in "$demo/demo.csr" -CA "$demo/ca.pem" -CAkey "$demo/ca.key" -CAcreateserial -days 30 -sha256 \
  -extfile "$demo/ca.cnf" -extensions ee -out "$demo/demo.pem" 2>/dev/null
openssl ca -batch -config "$demo/ca.cnf" -cert "$demo/ca.pem" -keyfile "$demo/ca.key" -gencrl \
  -out "$demo/ca.crl.pem" 2>/dev/null
openssl crl -in "$demo/ca.crl.pem" -outform DER -out "$demo/ca.crl"
openssl pkcs12 -export -inkey "$demo/demo.key" -in "$demo/demo.pem" -certfile "$demo/ca.pem" -out "$demo/demo.p12" \
  -passout "pass:$pin"
# The CA is trusted as an installed issuer certificate.
openssl x509 -in "$demo/ca.pem" -outform DER -out "$app/certificates/issuer_certificates/demo-ca.cer"
python3 "$app/make_pob.py" "$app/Quorvant.pob" Signing.SignFormat=int:1 "Signing.SoftAutoSignCertPath=str:$demo/demo.p12"
printf 'Quorvant demonstration\nThis document is signed and verified through libQuorvantAPI.\n' > "$demo/sample.txt"

echo "== sign $demo/sample.txt (QuorvantAPISign, stand-in main application)"
QUORVANT_PIN=$pin "$quorvant" sign --format p7m "$demo/sample.txt" "$demo/sample.txt.p7m"
echo "== verify $demo/sample.txt.p7m with the CA's CRL (QuorvantAPIVerify)"
set +e
"$quorvant" verify --crl "$demo/ca.crl" "$demo/sample.txt.p7m"
rc=$?
set -e
echo "== openssl's view"
# openssl cms takes the CRL from its CA file.
cat "$demo/ca.pem" "$demo/ca.crl.pem" > "$demo/ca-and-crl.pem"
openssl cms -verify -binary -inform DER -in "$demo/sample.txt.p7m" -CAfile "$demo/ca-and-crl.pem" -crl_check \
  -out /dev/null
exit $rc
