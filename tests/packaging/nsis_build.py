"""The command that makes an NSIS installer of a program of a test's choosing
from packaging/windows/installer.nsi, with the settings the build passes it
(packaging/CMakeLists.txt), so that a setting the script comes to need is
added in one place for every test."""

import pathlib


def makensis_command(a, out, version, program, bootstrapper_url, extra=()):
    """a: the test's arguments (packaging, icon, loader, loader_license,
    loader_notice, identifier, toast_activator_clsid); extra: further -D settings."""
    return ["makensis", "-V2", f"-DPROGRAM={program}", f"-DICON={a.icon}",
            f"-DLOADER={a.loader}", f"-DLOADER_LICENSE={a.loader_license}",
            f"-DLOADER_NOTICE={a.loader_notice}", f"-DVERSION={version}",
            f"-DVERSION4={version.split('-')[0]}.0", "-DPRODUCT=Tavrin",
            f"-DIDENTIFIER={a.identifier}", "-DCOMPANY=Tavrin Co.",
            f"-DTOAST_ACTIVATOR_CLSID={a.toast_activator_clsid}",
            f"-DBOOTSTRAPPER_URL={bootstrapper_url}", *extra, f"-DOUTFILE={out}",
            str(pathlib.Path(a.packaging) / "windows/installer.nsi")]
