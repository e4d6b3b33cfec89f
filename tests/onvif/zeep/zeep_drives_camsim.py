#!/usr/bin/python3
"""An independent ONVIF client (python3-zeep, from the official service descriptions) drives the
simulated camera: profiles with their PTZ configuration, the PTZ node and its spaces, the
configuration's options, ContinuousMove and Stop, RelativeMove where the camera offers it (and
its refusal where it does not), GetStatus and the presets.

usage: zeep_drives_camsim.py CAMSIM_ONVIF_EXE SCHEMA_DIR ADDRESS
The camera is started here and stopped at the end; nothing leaves loopback: every schema the
descriptions import is read from SCHEMA_DIR (its catalog), any other address is refused."""
import os
import subprocess
import sys
import time
import urllib.request
import xml.etree.ElementTree as ET

from zeep import Client, Settings
from zeep.transports import Transport
from zeep.wsse.username import UsernameToken

EXE, SCHEMAS, ADDRESS = sys.argv[1], sys.argv[2], sys.argv[3]
PASSWORD = "zeep-secret"


class LocalTransport(Transport):
    """Reads imported schemas from the catalog's local copies; SOAP goes to the camera only."""

    def __init__(self):
        super().__init__(operation_timeout=5, timeout=5)
        self.catalog = {}
        for entry in ET.parse(os.path.join(SCHEMAS, "catalog.xml")).getroot():
            key = entry.get("systemId") or entry.get("name")
            if key:
                self.catalog[key] = os.path.join(SCHEMAS, entry.get("uri"))

    def load(self, url):
        if url in self.catalog:
            url = self.catalog[url]
        elif url.startswith("http") and os.path.isfile(os.path.join(SCHEMAS, "ext", url.rsplit("/", 1)[-1])):
            # Relative imports resolved against a remote base (ws-addr.xsd beside b-2.xsd), or the
            # XML namespace's schema under another year: the local copy of that file.
            url = os.path.join(SCHEMAS, "ext", url.rsplit("/", 1)[-1])
        if url.startswith("http"):
            raise RuntimeError("refusing to fetch " + url)
        path = url[len("file://"):] if url.startswith("file://") else url
        with open(path, "rb") as f:
            return f.read()


def start_camera(port, *settings):
    args = [EXE, "--address", ADDRESS, "--port", str(port), "--password", PASSWORD, *settings]
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    if "listening" not in line:
        proc.kill()
        raise RuntimeError("camera did not start: " + line)
    return proc


def stats(port):
    with urllib.request.urlopen(f"http://{ADDRESS}:{port}/camsim/stats", timeout=5) as r:
        text = r.read().decode()
    line = [l for l in text.splitlines() if l.startswith("position=")][0]
    return [float(v) for v in line.split("=", 1)[1].split()]


def services(port):
    transport = LocalTransport()
    settings = Settings(strict=True)
    wsse = UsernameToken("admin", PASSWORD, use_digest=True)
    def make(wsdl, binding, path):
        client = Client(os.path.join(SCHEMAS, wsdl), wsse=wsse, transport=transport, settings=settings)
        return client.create_service(binding, f"http://{ADDRESS}:{port}{path}")
    media = make("onvif/ver10/media/wsdl/media.wsdl", "{http://www.onvif.org/ver10/media/wsdl}MediaBinding",
                 "/onvif/media_service")
    ptz = make("onvif/ver20/ptz/wsdl/ptz.wsdl", "{http://www.onvif.org/ver20/ptz/wsdl}PTZBinding",
               "/onvif/ptz_service")
    return media, ptz


def wait_until(check, what, limit=10.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if check():
            return
        time.sleep(0.02)
    raise AssertionError("timed out waiting for " + what)


failures = []


def expect(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text)


FOV = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationSpaceFov"


def drive(port, relative):
    media, ptz = services(port)
    profiles = media.GetProfiles()
    expect(len(profiles) == 1, "one profile")
    profile = profiles[0]
    expect(profile.PTZConfiguration is not None, "the profile carries a PTZConfiguration")
    config_token = profile.PTZConfiguration.token
    expect(profile.PTZConfiguration.NodeToken == "PTZNode_1", "the configuration names its node")

    nodes = ptz.GetNodes()
    spaces = nodes[0].SupportedPTZSpaces
    fov_offered = any(s.URI == FOV for s in spaces.RelativePanTiltTranslationSpace)
    expect(fov_offered == relative, f"RelativeMove in the FOV space offered: {fov_offered}")
    expect(len(spaces.ContinuousPanTiltVelocitySpace) == 1, "a continuous velocity space")
    options = ptz.GetConfigurationOptions(ConfigurationToken=config_token)
    expect(any(s.URI == FOV for s in options.Spaces.RelativePanTiltTranslationSpace) == relative,
           "the options say the same")

    # ContinuousMove to the right, then Stop: the camera moved right and stands.
    ptz.ContinuousMove(ProfileToken=profile.token, Velocity={"PanTilt": {"x": 0.5, "y": 0}})
    wait_until(lambda: stats(port)[0] > 0.05, "the pan to grow")
    ptz.Stop(ProfileToken=profile.token, PanTilt=True, Zoom=True)
    status = ptz.GetStatus(ProfileToken=profile.token)
    wait_until(lambda: ptz.GetStatus(ProfileToken=profile.token).MoveStatus.PanTilt == "IDLE", "the camera to stand")
    stood = stats(port)
    time.sleep(0.1)
    expect(stats(port) == stood, "no motion after Stop")
    expect(abs(status.Position.PanTilt.x - stood[0]) < 0.2, "GetStatus reports the pan")

    # RelativeMove half a picture to the left in the FOV space.
    before = stats(port)[0]
    if relative:
        ptz.RelativeMove(ProfileToken=profile.token, Translation={"PanTilt": {"x": -1.0, "y": 0, "space": FOV}})
        wait_until(lambda: ptz.GetStatus(ProfileToken=profile.token).MoveStatus.PanTilt == "IDLE"
                   and stats(port)[0] < before - 0.01, "the relative move to end")
    else:
        try:
            ptz.RelativeMove(ProfileToken=profile.token, Translation={"PanTilt": {"x": -1.0, "y": 0, "space": FOV}})
            expect(False, "RelativeMove refused where not offered")
        except Exception as e:  # a SOAP fault
            expect("not supported" in str(e), "the refusal says why: " + str(e))
        expect(stats(port)[0] == before, "a refused RelativeMove moves nothing")

    # Presets: store here, move away, go back.
    token = ptz.SetPreset(ProfileToken=profile.token, PresetName="Brama")
    here = stats(port)
    ptz.ContinuousMove(ProfileToken=profile.token, Velocity={"PanTilt": {"x": 0, "y": 0.5}})
    wait_until(lambda: stats(port)[1] > here[1] + 0.05, "the tilt to grow")
    ptz.Stop(ProfileToken=profile.token)
    presets = ptz.GetPresets(ProfileToken=profile.token)
    expect([p.Name for p in presets if p.token == token] == ["Brama"], "the preset is listed with its name")
    ptz.GotoPreset(ProfileToken=profile.token, PresetToken=token)
    wait_until(lambda: abs(stats(port)[1] - here[1]) < 1e-6, "the preset's position")


for port, relative, extra in ((18931, False, []), (18932, True, ["--relative-move", "true"])):
    camera = start_camera(port, *extra)
    try:
        drive(port, relative)
    finally:
        camera.terminate()
        camera.wait(10)

if failures:
    sys.exit(1)
print("zeep drove the camera: OK")
